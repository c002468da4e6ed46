#pragma once

// Sends the text store's trouble report (a text that could not go to its
// cache file) to the standard error box. The report arrives in the middle of
// an edit, so on the user-interface thread the box is posted to open after
// it. Idempotent; the window installs it when it is made.
void ReportStoreTroubleInErrorBox();
