#include "ui/formChat/native_transcript.h"

#include "ui/components/transcript/native_chat_thread.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

TEST(NativeTranscript, PassesRowsThroughAndForwardsClicks)
{
    NativeTranscript transcript;
    transcript.resize(600, 400);
    transcript.append_message(QStringLiteral("assistant"), QStringLiteral("<p>Hello</p>"), {}, {}, {}, {});
    transcript.append_message(QStringLiteral("info"), QStringLiteral("Done"), {}, {}, {}, {});
    transcript.append_integration_discovery(Json::parse(R"(["Jira", 3])"), Json::parse(R"(["Find my tickets"])"),
                                            true, true);
    EXPECT_EQ(transcript.thread()->entries().size(), 3);

    QSignalSpy replies(&transcript, &ChatTranscript::quickReplyClicked);
    QSignalSpy more(&transcript, &ChatTranscript::loadMoreRequested);
    emit transcript.thread()->quickReplyClicked(QStringLiteral("Yes"));
    emit transcript.thread()->loadMoreRequested();
    ASSERT_EQ(replies.count(), 1);
    EXPECT_EQ(replies.at(0).at(0).toString(), QStringLiteral("Yes"));
    EXPECT_EQ(more.count(), 1);
}
