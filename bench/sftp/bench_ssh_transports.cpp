#include "bench_transports.h"

namespace tesmoro::bench {

std::vector<std::unique_ptr<Transport>> make_ssh_transports(const BenchHome&) { return {}; }

}  // namespace tesmoro::bench
