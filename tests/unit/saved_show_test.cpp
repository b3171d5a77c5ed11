#include "saved_show/saved_show.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tival::saved_show {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(SavedShowTest, GzipHasNoNameNorTimeAndUnpacksToItsInput) {
  const std::vector<std::uint8_t> input = bytes_of(std::string(5000, 'a') + "tival" + "\x01\x02");
  const auto gzipped = gzip_best(input);
  ASSERT_TRUE(gzipped.has_value());
  const std::vector<std::uint8_t>& packed = *gzipped;
  ASSERT_GE(packed.size(), 18U);
  // Magic, deflate, no flags, time 0, best compression, Unix.
  EXPECT_EQ(std::vector<std::uint8_t>(packed.begin(), packed.begin() + 10),
            (std::vector<std::uint8_t>{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 2, 3}));
  std::vector<std::uint8_t> unpacked(input.size() + 10);
  z_stream stream{};
  ASSERT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
  stream.next_in =
      const_cast<Bytef*>(packed.data());  // NOLINT(cppcoreguidelines-pro-type-const-cast)
  stream.avail_in = static_cast<uInt>(packed.size());
  stream.next_out = unpacked.data();
  stream.avail_out = static_cast<uInt>(unpacked.size());
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  unpacked.resize(stream.total_out);
  inflateEnd(&stream);
  EXPECT_EQ(unpacked, input);
}

TEST(SavedShowTest, Base64AsTheStandardsVectors) {
  const std::pair<std::string, std::string> cases[] = {{"", ""},
                                                       {"f", "Zg=="},
                                                       {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},
                                                       {"foob", "Zm9vYg=="},
                                                       {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"},
                                                       {"\xff\xfe\xfd", "//79"}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(base64(bytes_of(text)), expected) << text;
}

TEST(SavedShowTest, TheBundleFillsThePagesElementOnALineOfItsOwn) {
  const std::string marker = R"(<script type="application/json" id="tival-bundle">)";
  const std::vector<std::uint8_t> script = bytes_of("js");
  const std::vector<std::uint8_t> wasm = bytes_of("wasm");
  const std::vector<std::uint8_t> picture = bytes_of("gr1");
  ShowParts parts;
  const std::string page = "<p>head</p>" + marker + "\n  \t</script>tail";
  parts.page = page;
  parts.script = script;
  parts.wasm = wasm;
  parts.pictures[1] = picture;
  const auto show = bundle_show(parts);
  ASSERT_TRUE(show.has_value());
  const auto packed = [](std::string_view text) {
    return '"' + base64(*gzip_best(bytes_of(text))) + '"';
  };
  EXPECT_EQ(*show,
            "<p>head</p>" + marker + "\n{\"page\":" + packed(page) + ",\"script\":" + packed("js") +
                ",\"wasm\":" + packed("wasm") + ",\"pictures\":[null," + packed("gr1") +
                ",null,null]}\n</script>tail");
  parts.page = "<p>no place for a show</p>";
  EXPECT_FALSE(bundle_show(parts).has_value());
}

}  // namespace
}  // namespace tival::saved_show
