/*
 * Tests the save dialog, answered from a scripted list of chosen names, for how it adds the
 * default extension and for what a cancel leaves unchanged.
 */
#include "app/Dialogs.h"

#include <gtest/gtest.h>

#include "support/ScriptedDialogs.h"

// The shared save dialog keeps its settings between uses and adds the default
// extension only to a name that has none.
TEST(FileDialog, AddsDefaultExtensionOnlyWhenMissing) {
    struct Case {
        // The "/tmp/dir.d/name" case shows that a dot in a folder name is not an extension, so
        // ".ini" is still added.
        QString chosen, defaultExt, expected;
    } cases[] = {
        {"/tmp/console", "txt", "/tmp/console.txt"},
        {"/tmp/console.log", "txt", "/tmp/console.log"},
        {"/tmp/settings", "", "/tmp/settings"},
        {"/tmp/dir.d/name", "ini", "/tmp/dir.d/name.ini"},
    };
    for (const Case& c : cases) {
        // Each case gets its own scripted set, so an answer from one case cannot reach the next.
        ScopedScriptedDialogs dialogs;
        dialogs->fileAnswers.push_back(c.chosen);
        TSaveDialog save;
        save.DefaultExt = c.defaultExt;
        ASSERT_TRUE(save.Execute());
        EXPECT_EQ(save.FileName, c.expected) << c.chosen.toStdString();
    }
}

TEST(FileDialog, CancelKeepsNameAndSettings) {
    // No file answer is queued here, and Execute is expected to return false.
    ScopedScriptedDialogs dialogs;
    TSaveDialog save;
    save.Title = "Enter Save File name?";
    save.Filter = "txt";
    save.FileName = "/tmp/before.txt";
    EXPECT_FALSE(save.Execute());
    EXPECT_EQ(save.FileName, "/tmp/before.txt");
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].request.Title, "Enter Save File name?");
    EXPECT_EQ(dialogs->shown[0].request.Filter, "txt");
}
