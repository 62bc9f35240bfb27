/*
 * Feeds encoded body pieces to an IpcBridge under interleaved call numbers and checks both the
 * calls handed on and the answers signalled back. Pieces gather under their call number until
 * invoke brings the last one, so 7 and 8 do not mix.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <vector>

#include "framework/qt/ipc_bridge.h"

namespace {

struct Answer {
  int id;
  bool ok;
  QString value;
};

TEST(IpcBridge, ABodyInPiecesIsJoinedInOrderAndABadPieceSpoilsOnlyItsCall) {
  std::vector<fw::Invoke> calls;
  fw::qt::IpcBridge bridge(
      nullptr, "main", [&](fw::Invoke call) { calls.push_back(std::move(call)); }, nullptr);
  std::vector<Answer> answers;
  QObject::connect(&bridge, &fw::qt::IpcBridge::response, [&](int id, bool ok, const QString& value) {
    answers.push_back({id, ok, value});
  });

  bridge.invokePart(7, "YWJj");
  bridge.invokePart(8, "eHl6");
  bridge.invokePart(7, "ZGVm");
  bridge.invoke(7, "copy_image", "{}", "Z2g=", true, "{}");
  bridge.invoke(8, "copy_image", "{}", "", true, "{}");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(*calls[0].raw(), QByteArray("abcdefgh"));
  EXPECT_EQ(*calls[1].raw(), QByteArray("xyz"));

  // Here "=" stands mid-piece. The good pieces after it do not rescue call 9, so the handler is
  // not run for it.
  bridge.invokePart(9, "YW=j");
  bridge.invokePart(9, "ZGVm");
  bridge.invoke(9, "copy_image", "{}", "Z2g=", true, "{}");
  EXPECT_EQ(calls.size(), 2u);
  // Lets an answer sent through the event loop arrive before it is counted.
  QCoreApplication::processEvents();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].id, 9);
  EXPECT_FALSE(answers[0].ok);
  EXPECT_EQ(answers[0].value, "\"malformed request body\"");

  // The call's pieces are gone with it: the same number starts afresh.
  bridge.invoke(9, "copy_image", "{}", "YWJj", true, "{}");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(*calls[2].raw(), QByteArray("abc"));
}

}  // namespace
