// The test configuration editor, as far as the main windows use it so far: they hand it the device
// facade, switch its device buttons with the link, and ask whether it holds unsaved changes. The
// editor's form and commands come with it later; these members keep their meaning then.
#pragma once

#include "vcl/vcl.h"

class Kvan;

namespace forms11 {

using namespace vcl;

class TTestConfigDlg : public TForm {
public:
    explicit TTestConfigDlg(TComponent* Owner);

    // The facade whose table images the editor edits; never owned.
    void SetDevice(Kvan* device) { Device = device; }
    // Write and Read work only over an open link.
    void EnableDeviceButtons(bool enable) { m_deviceButtonsEnabled = enable; }
    bool DeviceButtonsEnabled() const { return m_deviceButtonsEnabled; }
    // True while the images hold changes made here that were neither written, read, saved nor loaded.
    bool IsModified() const { return Modified; }
    void SetModified(bool modified) { Modified = modified; }
    // Shows the facade's configuration and description images (the main window calls it after it
    // read them from the device or loaded them from a file); the modified mark stays as it is.
    void RefreshFromTables();

    Kvan* Device = nullptr;
    bool Modified = false;

private:
    bool m_deviceButtonsEnabled = false;
};

extern TTestConfigDlg* TestConfigDlg;

}  // namespace forms11
