// Status records travel from the PC Processing thread to the windows as TestStatus pointers in
// queued signals; every file that names the type in a signal includes this declaration.
#pragma once

#include <QMetaType>

#include "device/layouts.h"

Q_DECLARE_METATYPE(TestStatus*)
