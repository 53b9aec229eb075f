#pragma once
// The window's download choices kept between runs (group "Download" of the
// program's settings): whether to acknowledge fast, and the settle window.
// The command line never reads them; it takes its options as given.

#include "device/FastExchange.h"

// The stored choice; standard with a 20 ms settle when nothing is stored.
AckOptions LoadDownloadOptions();
void SaveFastDownload(bool fast);
