/*
 * Hashes fixed inputs with Sha256 and compares the uppercase hexadecimal text from Sha256Hex with
 * each expected digest, case by case.
 */
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {
std::string HexOf(const std::string& text) {
  // Passes the byte count explicitly, so the empty string hashes zero bytes instead of relying on
  // a terminator.
  return Sha256Hex(Sha256(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The published test vectors, and lengths around the block boundary where
// the padding needs a second block.
TEST(Sha256, KnownDigests) {
  const struct {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
      {"abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
      {std::string(55, 'a'), "9F4390F8D30C2DD92EC9F095B65E2B9AE9B0A925A5258E241C9F1E910F734318"},
      {std::string(56, 'a'), "B35439A4AC6F0948B6D6F9E3C6AF0F5F590CE20F1BDE7090EF7970686EC6738A"},
      {std::string(64, 'a'), "FFE054FE7AE0CB6DC65C3AF9B61D5209F439851DB43D0BA5997337DF154668EB"},
      {std::string(1000000, 'a'), "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0"},
  };
  // Streams the input length rather than the input, so a failing million-byte case still prints a
  // short message.
  for (const auto& c : cases) EXPECT_EQ(HexOf(c.input), c.digest) << c.input.size() << " bytes";
}
}  // namespace
