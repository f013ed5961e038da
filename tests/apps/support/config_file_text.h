// Configuration files (.cfg) as the programs' tests write them.
#pragma once

#include <string>

namespace apptest {

// A valid configuration whose category count says `count` and which holds `events` "event"
// elements, described "File 1", "File 2" ...: a file from elsewhere may say more categories than
// the device has.
inline std::string ConfigFileText(int count, int events) {
    std::string text = "<testconfig>\n    <num_event_types>" + std::to_string(count) +
                       "</num_event_types>\n"
                       "    <filter_time>20</filter_time>\n"
                       "    <summary_period>10</summary_period>\n"
                       "    <current_threshold>20.000</current_threshold>\n"
                       "    <current_threshold_low>10.500</current_threshold_low>\n"
                       "    <consumption_threshold>0.100</consumption_threshold>\n"
                       "    <test_description>From elsewhere</test_description>\n";
    for (int k = 1; k <= events; ++k)
        text += "    <event>\n        <description>File " + std::to_string(k) +
                "</description>\n"
                "        <min_current>" +
                std::to_string(k) + ".000</min_current>\n        <max_current>" + std::to_string(k + 1) +
                ".000</max_current>\n"
                "        <min_time>100</min_time>\n        <max_time>2000</max_time>\n"
                "        <log_event>1</log_event>\n    </event>\n";
    return text + "</testconfig>\n";
}

}  // namespace apptest
