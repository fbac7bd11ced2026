/*
 * Starts the serving routine with a captured output stream and a callback in place of a browser,
 * then checks the order of binding, printing and opening tabs. Port 0 lets the system pick a free
 * port, so the tests do not depend on a fixed one. The loop is never run, so everything checked
 * here has to happen before start_serving returns.
 */
#include "storefront/main_routine.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <sstream>
#include <stdexcept>

#include "../support/temp_dir.hpp"

namespace selvod::storefront {
namespace {

// The addresses hold no port number, so the text is the same whichever port the system hands out.
const std::string start_output = "请访问:\nhttp://localhost/\nhttp://localhost/support/ovi_ovi\n";

// The file route needs a real folder for its root.
class MainRoutine : public ::testing::Test {
 protected:
  std::vector<web::Route> routes() const {
    return {web::static_route("/item/(.*)", items_.path())};
  }
  test::TempDir items_;
};

// Keeps the output as it stood when a tab was opened. If the first entry already holds the full
// text, no line was printed after a tab.
struct Opened {
  std::string address;
  std::string output_so_far;
};

TEST_F(MainRoutine, AnnouncesEveryLineBeforeOpeningTabsInOrder) {
  boost::asio::io_context loop;
  std::ostringstream out;
  std::vector<Opened> opened;
  const auto server =
      start_serving(loop.get_executor(), routes(), 0, out, [&](const std::string& address) {
        opened.push_back({address, out.str()});
      });
  EXPECT_NE(server->port(), 0);
  EXPECT_EQ(out.str(), start_output);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].address, "http://localhost/");
  EXPECT_EQ(opened[1].address, "http://localhost/support/ovi_ovi");
  EXPECT_EQ(opened[0].output_so_far, start_output);
}

TEST_F(MainRoutine, FirstFailedTabEndsTheOpeningQuietly) {
  boost::asio::io_context loop;
  std::ostringstream out;
  std::vector<std::string> tried;
  const auto server =
      start_serving(loop.get_executor(), routes(), 0, out, [&](const std::string& address) {
        tried.push_back(address);
        // The exception must not leave start_serving, and the second address must not be tried
        // after it.
        throw std::runtime_error("no browser");
      });
  EXPECT_EQ(tried, std::vector<std::string>{"http://localhost/"});
  EXPECT_EQ(out.str(), start_output);
}

TEST_F(MainRoutine, PortTakenFailsBeforeAnyOutputOrTab) {
  boost::asio::io_context loop;
  std::ostringstream first_out;
  // This server stays alive to the end of the test, which keeps its port taken for the second
  // start.
  const auto first = start_serving(loop.get_executor(), routes(), 0, first_out, [](const auto&) {});
  std::ostringstream out;
  bool opened = false;
  try {
    start_serving(loop.get_executor(), routes(), first->port(), out,
                  [&](const auto&) { opened = true; });
    ADD_FAILURE() << "a taken port was bound again";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(std::to_string(first->port())), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(out.str(), "");
  EXPECT_FALSE(opened);
}

}  // namespace
}  // namespace selvod::storefront
