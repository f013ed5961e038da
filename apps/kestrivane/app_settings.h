// The main program's settings: the shared settings class in its 2.0 form (with the folders),
// named in the program's own namespace.
#pragma once

#include "appcommon/app_settings.h"

namespace kestrivane {

class AppSettings : public kyapp::AppSettings {
public:
    AppSettings() : kyapp::AppSettings(Form::Main20) {}
};

}  // namespace kestrivane
