/*
 * Defines the shared fragment slots, which start zeroed and so inactive.
 */
#include "core/fragment_table.h"

Fragment FragmentTable[kFragmentSlots];
