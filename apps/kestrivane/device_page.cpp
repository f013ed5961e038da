#include "device_page.h"

#include "main_window.h"

namespace kestrivane {

DevicePage::DevicePage(Kvan* kvan, MainWindow* parent) : QWidget(parent), m_kvan(kvan) {}

}  // namespace kestrivane
