/*
 * Checks the recording chat view that the tests use as a chat view: terminal output and state
 * calls build one record per terminal id, and batch guards close a batch once.
 */
#include "support/recording_chat_view.h"

#include <gtest/gtest.h>

TEST(RecordingChatView, TerminalBlocksFollowTheBlockProtocol)
{
    RecordingChatView recorder;
    // Calls go through the interface reference, so any interface defaults run as callers would see
    // them.
    ChatViewInterface& view = recorder; // callers see the interface's defaults
    view.append_terminal_output(QStringLiteral("t1"), QStringLiteral("hello\n"));
    view.set_terminal_input_state(QStringLiteral("t1"), true, QStringLiteral("Password:"));
    view.append_terminal_output(QStringLiteral("t1"), QStringLiteral("done\n"));
    view.finalize_terminal_output(QStringLiteral("t1"));
    // Finalizing an id that was never opened adds no block, which keeps the count below at one.
    view.finalize_terminal_output(QStringLiteral("unknown"));

    ASSERT_EQ(recorder.terminals.size(), 1);
    const auto& block = recorder.terminals[QStringLiteral("t1")];
    EXPECT_EQ(block.title, QStringLiteral("Terminal output"));
    EXPECT_EQ(block.output, QStringLiteral("hello\ndone\n"));
    EXPECT_EQ(block.status, QStringLiteral("Finished"));
    // After the output that followed the input prompt and the finalize, the block no longer waits
    // for input.
    EXPECT_FALSE(block.waiting);
}

TEST(RecordingChatView, NestedBatchesCloseOnce)
{
    RecordingChatView view;
    {
        auto outer = view.chat_batch();
        auto inner = view.chat_batch();
    }
    // Two nested guards close a single batch; this extra end at depth zero is not counted and does
    // not go below zero.
    view.end_chat_batch(); // at depth 0: nothing
    EXPECT_EQ(view.batches_closed, 1);
    EXPECT_EQ(view.batch_depth, 0);
}
