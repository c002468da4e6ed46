#pragma once

// Tells the user, once for each main window made, that the console or the
// dump list dropped its oldest text to keep room free on the cache folder's
// file system (see DiskRoom): in the status bar's last panel and in a message
// box, both after the edit that dropped it. The main window installs it when
// it is made; the notice goes to the window of the moment (Form1).
void ReportDroppedTextToUser();
