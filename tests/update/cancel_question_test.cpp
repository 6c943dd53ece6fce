// The progress dialog's cancel question as one model for both windows, the test view and the
// command line: when "中止" may be pressed, and what each answer leaves.

#include <gtest/gtest.h>

#include "update/CancelQuestion.h"

namespace verup {
namespace {

TEST(CancelQuestion, AskedOnlyWhileTheDialogOffersIt) {
    struct Case {
        const char* what;
        bool visible;
        bool enabled;
        bool askedBefore;
        bool canAsk;
    };
    for (const Case c : {Case{"dialog up, button enabled", true, true, false, true},
                         Case{"dialog hidden", false, true, false, false},
                         Case{"restart: button disabled", true, false, false, false},
                         Case{"question already up", true, true, true, false}}) {
        SCOPED_TRACE(c.what);
        CancelQuestion q;
        q.SetDialogVisible(c.visible);
        q.SetCancelEnabled(c.enabled);
        if (c.askedBefore) {
            ASSERT_TRUE(q.Press("転送中です。"));
        }
        EXPECT_EQ(q.CanAsk(), c.canAsk);
    }
}

TEST(CancelQuestion, NoGivesTheMessageBackAndYesOnlyAnswersAnAskedQuestion) {
    CancelQuestion q;
    q.SetDialogVisible(true);
    EXPECT_FALSE(q.Yes());  // nothing asked: nothing to confirm
    ASSERT_TRUE(q.Press("ファームウェアファイルを転送中です。"));
    EXPECT_FALSE(q.Press("バージョンアップを中止します。よろしいですか？"));  // the question does not replace itself
    EXPECT_EQ(q.SavedMessage(), "ファームウェアファイルを転送中です。");
    EXPECT_EQ(q.No(), "ファームウェアファイルを転送中です。");
    EXPECT_FALSE(q.Asked());
    EXPECT_TRUE(q.CanAsk());
    ASSERT_TRUE(q.Press("機器のプログラムを消去中です。"));
    EXPECT_TRUE(q.Yes());
    EXPECT_FALSE(q.Yes());  // answered once
    // The run takes the question away (its stage is over): a late "はい" confirms nothing.
    ASSERT_TRUE(q.Press("機器のプログラムを消去中です。"));
    q.Drop();
    EXPECT_FALSE(q.Yes());
    EXPECT_STREQ(CancelQuestion::QuestionText(), "バージョンアップを中止します。よろしいですか？");
}

}  // namespace
}  // namespace verup
