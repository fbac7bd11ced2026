// Reading a typical item file into the value tree: the cost each changed item pays.
#include <benchmark/benchmark.h>

#include <string>

#include "formats/toml.hpp"

namespace {

// Mixes the kinds of value an item holds: whole, decimal and hexadecimal numbers, strings, arrays,
// a long text and a table. The long text is padded until the whole reaches 3000 bytes.
std::string typical_item() {
  std::string text =
      "\"库存\" = 120\n\"价格\" = 12.5\n\"名称\" = \"明前龙井\"\n"
      "\"标签\" = [\"绿茶\", \"浙江\", \"2026\"]\n\"重量\" = 0x1F4\n\"详情\" = \"\"\"\n";
  const std::string line = "<p>明前龙井，[[tea.png]] 清香回甘，冲泡三次。</p>\n";
  while (text.size() < 3000) text += line;
  text += "\"\"\"\n\"自动回复\" = [[\"发货\", \"三天内\"], [\"退货\", \"七天\"], [1, \"一号\"]]\n";
  // The table comes last because every key after its header belongs to it.
  text += "[\"规格\"]\n\"产地\" = \"杭州\"\n\"年份\" = 2026\n";
  return text;
}

void read_typical_item(benchmark::State& state) {
  const std::string text = typical_item();
  for (auto _ : state) benchmark::DoNotOptimize(selvod::formats::read_toml(text).size());
  // Iterations times input size lets the library report throughput beside the time.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(read_typical_item);

void read_wide_integers(benchmark::State& state) {
  std::string text;
  // Each line holds a 30-digit decimal and a 160-bit hexadecimal number, both too wide for 64
  // bits.
  for (int i = 0; i < 50; ++i)
    text += "k" + std::to_string(i) + " = [123456789012345678901234567890, 0x" +
            std::string(40, 'f') + "]\n";
  for (auto _ : state) benchmark::DoNotOptimize(selvod::formats::read_toml(text).size());
}
BENCHMARK(read_wide_integers);

}  // namespace

BENCHMARK_MAIN();
