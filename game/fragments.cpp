#include "game/fragments.h"

Fragment FragmentTable[kFragmentSlots];
