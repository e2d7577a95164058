// Not built yet: incoming game messages are not handled. Reports success.
#include "net/receive.h"

HRESULT netPoll() { return S_OK; }
