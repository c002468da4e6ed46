#pragma once

#include <string>

// Message boxes during a benchmark run are faults: this Dialogs records their
// texts instead of showing them, so a run never blocks, and the run reports them.
namespace BenchDialogs {
void Install();
// The texts shown since the last call, joined; empty when none.
std::string TakeShown();
// The next save dialog answers path instead of being noted.
void AnswerNextSave(const std::string& path);
}  // namespace BenchDialogs
