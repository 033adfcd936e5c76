// Build tool: tesmoro-asset-pack DIST OUT_DIR. Packs the interface's output folder into the embedded file table.
#include <cstdio>

#include "host/assets/asset_pack.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: tesmoro-asset-pack DIST OUT_DIR\n", stderr);
    return 2;
  }
  auto files = tesmoro::assets::read_folder(argv[1]);
  if (!files) {
    std::fprintf(stderr, "tesmoro-asset-pack: %s\n", files.error().c_str());
    return 1;
  }
  auto table = tesmoro::assets::pack_files(std::move(*files));
  if (!table) {
    std::fprintf(stderr, "tesmoro-asset-pack: %s\n", table.error().c_str());
    return 1;
  }
  if (auto written = tesmoro::assets::write_sources(*table, argv[2]); !written) {
    std::fprintf(stderr, "tesmoro-asset-pack: %s\n", written.error().c_str());
    return 1;
  }
  return 0;
}
