// Test tool for the Windows host under wine: puts what the running Linux tavik published where the Windows
// host looks for it. The descriptor file (path given as argument, a Z:\ path of wine) is copied into the
// data folder (%APPDATA%\com.tavik.desktop\native-bridge.json) and the bridge key, read from standard input,
// is written to the credential store. Exit code 0 when both are in place.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "tavik/atomic_file.hpp"
#include "tavik/bridge.hpp"
#include "tavik/paths.hpp"
#include "tavik/platform/credentials.hpp"
#include "tavik/secret.hpp"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: place_bridge_files DESCRIPTOR_PATH < key\n");
    return 2;
  }
  std::ifstream in(std::filesystem::path(argv[1]), std::ios::binary);
  const std::string descriptor{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto folder = tavik::app_data_folder();
  if (descriptor.empty() || !folder) return 1;
  const auto written = tavik::write_file_atomically(
      *folder / std::filesystem::path(std::u8string(tavik::bridge::kDescriptorFileName.begin(),
                                                    tavik::bridge::kDescriptorFileName.end())),
      {reinterpret_cast<const std::uint8_t*>(descriptor.data()), descriptor.size()});
  if (!written.ok()) return 1;

  ::_setmode(::_fileno(stdin), _O_BINARY);
  tavik::SecretString key;
  for (int c; (c = std::getchar()) != EOF && c != '\n';) key.push_back(static_cast<char>(c));
  auto entry = tavik::secret_store_entry(tavik::bridge::kKeyAccount);
  return entry.ok() && !key.empty() && entry->set_password(key) ? 0 : 1;
}
