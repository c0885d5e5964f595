/*
 * Delegates to std::filesystem::canonical, which follows every symbolic link; a failure's error
 * code becomes the message.
 */
#include "package/final_path.h"

#include <system_error>

bool FinalPath(const std::filesystem::path& path, std::filesystem::path& out, std::string& error) {
  std::error_code ec;
  out = std::filesystem::canonical(path, ec);
  if (ec) error = ec.message();
  return !ec;
}
