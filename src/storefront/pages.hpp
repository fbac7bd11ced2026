#pragma once
// The storefront's page handler kinds, one per route, each overriding only get().
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>
#include <vector>

#include "storefront/daily_log.hpp"
#include "storefront/item_catalogue.hpp"
#include "storefront/request_bases.hpp"
#include "storefront/store.hpp"

namespace selvod::storefront {

// The entity tags of the pages whose bodies never change after start, computed
// once so that no request digests them; an empty tag leaves it to the HTTP layer.
struct FixedTags {
  std::string home, item_desc, license, bottom_text, qr_code, site_ico;
};
FixedTags fixed_tags(const Store& store);

// What the page handlers read and write: the composition root's owners.
struct Shop {
  const Store& store;
  ItemCatalogue& catalogue;
  Logger& log;
  FixedTags tags;
};

// A page handler kind over the shop; one object per request.
template <class Base>
class ShopPage : public Base {
 public:
  explicit ShopPage(std::shared_ptr<const Shop> shop) : shop_(std::move(shop)) {}

 protected:
  const Shop& shop() const { return *shop_; }

 private:
  std::shared_ptr<const Shop> shop_;
};

class home : public ShopPage<Html_Request> {
 public:
  using ShopPage::ShopPage;
  boost::asio::awaitable<void> get(std::vector<std::string> args) override;
};

// The item page, then its visit record.
class item_desc : public ShopPage<Html_Request> {
 public:
  using ShopPage::ShopPage;
  boost::asio::awaitable<void> get(std::vector<std::string> args) override;
};

class license : public ShopPage<Html_Request> {
 public:
  using ShopPage::ShopPage;
  boost::asio::awaitable<void> get(std::vector<std::string> args) override;
};

class bottom_text : public ShopPage<Request> {
 public:
  using ShopPage::ShopPage;
  boost::asio::awaitable<void> get(std::vector<std::string> args) override;
};

// The item folders as listed now, with the shop's name and description.
class itemids_json : public ShopPage<Request> {
 public:
  using ShopPage::ShopPage;
  boost::asio::awaitable<void> get(std::vector<std::string> args) override;
};

class item_info : public ShopPage<Request> {
 public:
  using ShopPage::ShopPage;
  boost::asio::awaitable<void> get(std::vector<std::string> args) override;
};

// The shop owner's QR image, whatever the item id.
class item_contact_qr_code : public ShopPage<Request> {
 public:
  using ShopPage::ShopPage;
  boost::asio::awaitable<void> get(std::vector<std::string> args) override;
};

class site_ico : public ShopPage<Request> {
 public:
  using ShopPage::ShopPage;
  boost::asio::awaitable<void> get(std::vector<std::string> args) override;
};

}  // namespace selvod::storefront
