// An unchanged item file should cost about one read and one MD5: compare the
// catalogue's answer for it with reading the file and digesting it directly.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "storefront/item_catalogue.hpp"
#include "storefront/store.hpp"

namespace {

namespace fs = std::filesystem;
using namespace selvod;

// The path is worked out once, on the first call: set_store_paths fills a Store that lives only
// inside the initialiser, and just its items_dir is kept.
const fs::path& items_dir() {
  static const fs::path path = [] {
    storefront::Store s;
    storefront::set_store_paths(s, fs::temp_directory_path() / "selvod-bench-catalogue");
    return s.items_dir;
  }();
  return path;
}

fs::path item_file() {
  static const fs::path path = [] {
    fs::create_directories(items_dir() / "a01");
    // A 4 KiB item: a long description with markers, two answers.
    const std::string line = "<p>明前龙井，[[tea.png]] 清香回甘。</p>\n";
    const std::string tail =
        "\"\"\"\n\"自动回复\" = {\"发货\" = \"三天内\", \"退货\" = \"七天\"}\n";
    // The loop below stops before a further line would take text and tail together past 4096
    // bytes, so the closing quotes and the reply table fit whole.
    std::string text = "\"库存\" = 10\n\"价格\" = 12.5\n\"详情\" = \"\"\"\n";
    while (text.size() + line.size() + tail.size() <= 4096) text += line;
    text += tail;
    // Newlines fill what the last whole line left over, so the file is exactly 4096 bytes and
    // still ends in valid text.
    text.resize(4096, '\n');
    const fs::path file = items_dir() / "a01" / "info.toml.txt";
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before its path is handed out.
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }();
  return path;
}

void catalogue_unchanged(benchmark::State& state) {
  // Called for its effect: the file has to exist before the catalogue is asked for a01.
  item_file();
  storefront::ItemCatalogue catalogue(items_dir());
  catalogue.update_item_info_json("a01");  // the one conversion
  for (auto _ : state) benchmark::DoNotOptimize(catalogue.update_item_info_json("a01").size());
}
BENCHMARK(catalogue_unchanged);

void read_and_md5(benchmark::State& state) {
  const std::string path = item_file().string();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Larger than the item, so one read normally takes the whole file and a second, returning 0,
  // ends the loop.
  char buffer[65536];
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    std::string bytes;
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
      bytes.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
}
BENCHMARK(read_and_md5);

}  // namespace

BENCHMARK_MAIN();
