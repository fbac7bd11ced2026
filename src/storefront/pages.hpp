#pragma once
// The storefront's page handler kinds, one per route, each overriding only get().
#include <boost/asio/awaitable.hpp>

#include <string>
#include <vector>

#include "storefront/request_bases.hpp"

namespace selvod::storefront {

// Computes once the entity tags of the pages whose bodies never change after
// start (the templates, the bottom-bar text, the licence page and the two
// images), so that no request digests them. Call after the store is read;
// until then the HTTP layer tags each answer itself.
void prepare_fixed_pages();

class home : public Html_Request {
 public:
  boost::asio::awaitable<void> get(std::vector<std::string> args) override;
};

// The item page, then its visit record.
class item_desc : public Html_Request {
 public:
  boost::asio::awaitable<void> get(std::vector<std::string> args) override;
};

class license : public Html_Request {
 public:
  boost::asio::awaitable<void> get(std::vector<std::string> args) override;
};

class bottom_text : public Request {
 public:
  boost::asio::awaitable<void> get(std::vector<std::string> args) override;
};

// The item folders as listed now, with the shop's name and description.
class itemids_json : public Request {
 public:
  boost::asio::awaitable<void> get(std::vector<std::string> args) override;
};

class item_info : public Request {
 public:
  boost::asio::awaitable<void> get(std::vector<std::string> args) override;
};

// The shop owner's QR image, whatever the item id.
class item_contact_qr_code : public Request {
 public:
  boost::asio::awaitable<void> get(std::vector<std::string> args) override;
};

class site_ico : public Request {
 public:
  boost::asio::awaitable<void> get(std::vector<std::string> args) override;
};

}  // namespace selvod::storefront
