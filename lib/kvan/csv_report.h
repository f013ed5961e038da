// The CSV report of a test: the summary of the status table with one line per category, then one
// line per record of the event log, for spreadsheets. Lines end with CR LF.
//
// Summary part:
//   total,start time, elapased time, average current, active percentage, events recorded, uncategorized
//   events <charge>,<start time>,<elapsed time>,<average current>,<active %>,<events
//   recorded>,<uncategorised> description, num occurances, total consumption, percentage of consumption
//   Uncategorized,<count>,<charge>,<share> %
//   <name k>,<count>,<charge>,<share> %          for each category k = 1 .. min(num_event_types, 16)
//
// Events part:
//   Event Type, Category Index, Category Description, Time(sec), Duration(uSec)/Average(uA), ...
//   Current, <k>, "<name k>", <time s>, <duration µs>, <charge µA·s>, <max µA>, <min mV>, <max mV>
//   Scheduled, -, none, <time s>, <average µA>, <quiescent µA>, <max µA>, <min mV>, <max mV>
//   Triggered,<blank>
// Records of another type, or of a category above 16, get no line.
//
// Category names are texts of the user's: a name holding a comma, a double quote or a line break
// is written in double quotes with its quotes doubled, so that it stays one field. In the events
// part names are always in double quotes.
#pragma once

#include <string>

class KvanData;

// Writes the report of the test held in the images (status, configuration, descriptions, event
// log): the summary part when summary is set, then the events part when events is set; neither
// gives an empty file. The file is written under a temporary name beside path and renamed over it
// once complete; a failure throws KyESystemException ("Could not create|write|replace report file
// '<path>'" and the system error) and leaves no file behind.
void ExportCsv(const KvanData& data, bool summary, bool events, const std::string& path);
