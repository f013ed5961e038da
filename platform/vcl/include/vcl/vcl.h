// What a form unit of the 1.1 programs includes: the whole class-library look-alike.
#pragma once

#include "vcl/classes.h"
#include "vcl/dialogs.h"
#include "vcl/forms.h"
#include "vcl/graphics.h"
#include "vcl/grids.h"
#include "vcl/messages.h"
#include "vcl/rosicomp.h"
#include "vcl/stdctrls.h"
#include "vcl/system.h"
