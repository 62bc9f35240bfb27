/*
 * Checks the readers that turn a command's JSON arguments into typed values. Each returns a result
 * holding either the value or an error text that names the argument, and the tests check both
 * sides, including the exact wording in places. Calls with a channel or a raw body are built with
 * the helpers of fake_framework.h; the other cases pass a parsed JSON object straight to the
 * reader.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "fake_framework.h"
#include "framework/core/args.h"

namespace {

// Text that is not a JSON object gives an empty object, so a typo in a test row would look like a
// missing argument.
QJsonObject parse(const char* json) { return QJsonDocument::fromJson(json).object(); }

TEST(CommandsArgs, U32AcceptsTheWholeRangeAndNothingElse) {
  struct Case {
    const char* json;
    std::optional<uint32_t> value;
  };
  // 4294967295 is the largest 32-bit value and one more is refused. JSON has one number type, so
  // 3.0 counts as the integer 3 while 2.5 does not. 1e300 makes sure the range is checked before
  // converting, since casting such a double to an integer is undefined.
  const Case cases[] = {
      {R"({"count": 0})", 0u},
      {R"({"count": 12})", 12u},
      {R"({"count": 4294967295})", 4294967295u},
      {R"({"count": 3.0})", 3u},
      {R"({"count": -1})", std::nullopt},
      {R"({"count": 4294967296})", std::nullopt},
      {R"({"count": 2.5})", std::nullopt},
      {R"({"count": "3"})", std::nullopt},
      {R"({"count": true})", std::nullopt},
      {R"({"count": [1]})", std::nullopt},
      {R"({"count": 1e300})", std::nullopt},
      {R"({"count": null})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = fw::read_u32(parse(c.json), "count");
    // An ASSERT, because the lines below read the value or the error according to this result.
    ASSERT_EQ(r.ok(), c.value.has_value()) << c.json;
    if (c.value) {
      EXPECT_EQ(*r, *c.value) << c.json;
    } else {
      EXPECT_NE(r.error().find("`count`"), std::string::npos) << r.error();
    }
  }
  // A missing argument and one of the wrong type have different messages; the second also names
  // the type received.
  EXPECT_EQ(fw::read_u32(parse("{}"), "count").error(), "missing required argument `count`");
  EXPECT_EQ(fw::read_u32(parse(R"({"count":"3"})"), "count").error(),
            "invalid argument `count`: expected an integer from 0 to 4294967295, got a string");
}

// There are three outcomes to keep apart: an error, success without a value, and success with
// bytes. Hence the double dereference below.
TEST(CommandsArgs, OptionalBytesAreArraysOfBytesOrNothing) {
  auto bytes = fw::read_optional_bytes(parse(R"({"tray": [0, 137, 255]})"), "tray");
  ASSERT_TRUE(bytes.ok());
  ASSERT_TRUE(bytes->has_value());
  // The length is given because the first byte is zero and would end a C string.
  EXPECT_EQ(**bytes, QByteArray("\x00\x89\xff", 3));

  for (const char* none : {R"({})", R"({"tray": null})"}) {
    auto r = fw::read_optional_bytes(parse(none), "tray");
    ASSERT_TRUE(r.ok()) << none;
    EXPECT_FALSE(r->has_value()) << none;
  }
  // An empty array is a value that was given, with no bytes in it, and must not be confused with
  // an absent or null argument.
  auto empty = fw::read_optional_bytes(parse(R"({"tray": []})"), "tray");
  ASSERT_TRUE(empty.ok() && empty->has_value());
  EXPECT_TRUE((*empty)->isEmpty());

  // One wrong element refuses the whole array: 256 and -1 are out of byte range, 1.5 is not whole,
  // and null is no number.
  for (const char* bad : {R"({"tray": "iVBOR"})", R"({"tray": [1, 256]})", R"({"tray": [-1]})", R"({"tray": [1.5]})",
                          R"({"tray": [null]})", R"({"tray": {"0": 1}})"}) {
    auto r = fw::read_optional_bytes(parse(bad), "tray");
    EXPECT_FALSE(r.ok()) << bad;
    if (!r.ok()) {
      EXPECT_NE(r.error().find("`tray`"), std::string::npos) << r.error();
    }
  }
}

TEST(CommandsArgs, StringsAndChannels) {
  EXPECT_EQ(*fw::read_string(parse(R"({"url": "https://x"})"), "url"), "https://x");
  // An empty string is a valid value; it is not treated as missing.
  EXPECT_EQ(*fw::read_string(parse(R"({"token": ""})"), "token"), "");
  EXPECT_FALSE(fw::read_string(parse(R"({"url": 5})"), "url").ok());
  EXPECT_FALSE(fw::read_string(parse(R"({"url": null})"), "url").ok());

  auto responder = std::make_shared<fake::RecordingResponder>();
  auto channel = std::make_shared<fake::RecordingChannel>();
  // The object with "__vyntraChannel" is how a page refers to a channel in its arguments.
  auto call = fake::make_call("download_file", parse(R"({"onProgress": {"__vyntraChannel": 1}})"), responder, channel);
  auto got = fw::read_channel(call, "onProgress");
  ASSERT_TRUE(got.ok());
  // Compares pointers, so the reader must hand back the very channel of the call and not another
  // one.
  EXPECT_EQ(got->get(), channel.get());

  // Here the argument is a plain number and the call has no channel; the error differs from that
  // of an absent argument, checked next.
  auto no_channel = fake::make_call("download_file", parse(R"({"onProgress": 7})"), responder, nullptr);
  EXPECT_EQ(fw::read_channel(no_channel, "onProgress").error(),
            "invalid argument `onProgress`: expected a channel of the calling page");
  EXPECT_EQ(fw::read_channel(no_channel, "missing").error(), "missing required argument `missing`");

  // A raw body has no named arguments.
  auto raw = fake::make_call("download_file", QByteArray("abc"), responder);
  EXPECT_FALSE(fw::read_string(raw, "url").ok());
}

}  // namespace
