// Large visitor messages: the time to read one and write the frame relayed to
// its agent, and the heap the message and that frame hold while it waits.
// Usage: message_bench [MIB] [ROUNDS]
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "chat/message.hpp"

namespace {

// Plain counters without a lock, as the benchmark runs on one thread. They count the bytes asked
// for, not the headers.
std::size_t live_bytes = 0, peak_bytes = 0;

}  // namespace

// A counting allocator: every heap block carries its size in front.
void* operator new(std::size_t size) {
  // The header takes a full max_align_t, though it holds only a size, so that the address handed
  // out keeps malloc's alignment. Where that type has 32 bytes, a request for 100 takes 132 and is
  // counted as 100.
  auto* block = static_cast<std::size_t*>(std::malloc(size + sizeof(std::max_align_t)));
  if (!block) throw std::bad_alloc();
  *block = size;
  live_bytes += size;
  peak_bytes = std::max(peak_bytes, live_bytes);
  return reinterpret_cast<char*>(block) + sizeof(std::max_align_t);
}
void operator delete(void* p) noexcept {
  if (!p) return;
  // Steps back by the same distance as operator new stepped forward: the size is read there, and
  // free must get the address malloc returned. Null has no header and is turned away first.
  auto* block = reinterpret_cast<std::size_t*>(static_cast<char*>(p) - sizeof(std::max_align_t));
  live_bytes -= *block;
  std::free(block);
}
// The size passed in is not needed, since the header has it; both forms must go through the same
// bookkeeping.
void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}

namespace {

// The thread's own CPU time: other work on the machine does not count.
struct Clock {
  static double now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  }
};

// The visitor's "chat" message around `msg`, padded by `unit` to `size` bytes.
std::string message_with(const std::string& head, const std::string& unit, const std::string& tail,
                         std::size_t size) {
  const std::string before = R"({"type": "chat", "keyword": null, "msg": )" + head;
  const std::string after = tail + "}";
  std::string out = before;
  while (out.size() + unit.size() + after.size() <= size) out += unit;
  // The comma after the last repeated unit would make the list invalid before its closing bracket:
  // "[[],[]," loses it and then gets "]}".
  if (!unit.empty() && unit.back() == ',' && out.back() == ',') out.pop_back();
  out += after;
  return out;
}

// A depth of 2 gives "[[]],". Callers pass 254, which the outer array and the message object bring
// to 256.
std::string deep_group(int depth) {
  return std::string(depth, '[') + std::string(depth, ']') + ",";
}

struct Figures {
  double seconds = 0;
  std::size_t held = 0, peak = 0, frame = 0;
  bool refused = false;
};

Figures relay_once(const std::string& source) {
  Figures f;
  std::string payload = source;  // the connection's copy of the frame
  // The level before the payload was copied, so `held` and `peak` include the message as well as
  // what is built from it.
  const std::size_t base = live_bytes - payload.capacity();
  // Starts the peak afresh, or the largest earlier round would show through.
  peak_bytes = live_bytes;
  const auto start = Clock::now();
  try {
    const selvod::chat::PeerMessage m(payload);
    const std::string frame =
        selvod::chat::forward_text("1", m.field("msg"), selvod::formats::Null{});
    // The clock is read first, and the memory while `m` and `frame` are both alive; after the try
    // block they would already be freed.
    f.seconds = Clock::now() - start;
    f.held = live_bytes - base;
    f.frame = frame.size();
  } catch (const selvod::chat::MessageError&) {
    f.seconds = Clock::now() - start;
    f.refused = true;
    // On a refusal the message object has been unwound, so this is mainly the payload itself.
    f.held = live_bytes - base;
  }
  f.peak = peak_bytes - base;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  // The size is given in MiB, 10 by default, which is 10485760 bytes.
  const std::size_t size = (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10) << 20;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  struct Input {
    const char* name;
    std::string text;
  };
  std::vector<Input> inputs;
  inputs.push_back({"wide empty arrays [[],[],...]", message_with("[", "[],", "]", size)});
  inputs.push_back(
      {"nested arrays, 256 deep, repeated", message_with("[", deep_group(254), "]", size)});
  inputs.push_back({"nested arrays, one nest",
                    message_with("", "[", "", size / 2) + std::string(size / 2, ']')});
  inputs.push_back({"plain text", message_with("\"", "a", "\"", size)});
  inputs.push_back(
      {"Chinese text with escapes", message_with("\"", "发货了吗\\n\\\"", "\"", size)});
  inputs.push_back(
      {"wide object {\"k1\": 1, ...}", message_with("{\"k\": 0", ", \"k\": 1", "}", size)});

  std::printf("%-32s %10s %10s %10s %10s\n", "input", "MB/s", "held/size", "peak/size", "frame MB");
  for (const Input& input : inputs) {
    std::vector<double> times;
    Figures last;
    for (int r = 0; r < rounds; ++r) {
      // Memory figures come from the last round, while times are kept from all of them for a
      // median: with 5 rounds, times[2] after sorting. At least one round is needed.
      last = relay_once(input.text);
      times.push_back(last.seconds);
    }
    std::sort(times.begin(), times.end());
    // Millions of bytes, not MiB: the default input counts as about 10.49 MB.
    const double mb = static_cast<double>(input.text.size()) / 1e6;
    const double size_d = static_cast<double>(input.text.size());
    std::printf("%-32s %10.0f %10.2f %10.2f %10s\n", input.name, mb / times[times.size() / 2],
                static_cast<double>(last.held) / size_d, static_cast<double>(last.peak) / size_d,
                last.refused ? "refused" : std::to_string(last.frame / 1000000.0).c_str());
  }
  return 0;
}
