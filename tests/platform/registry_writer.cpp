// Writes count values "<prefix><i>" under HKCU\Software\Stress, for the two-process test.
#include <cstdlib>
#include <string>

#include "os/codepage.h"
#include "os/registry.h"

// The program is given two arguments: the prefix and the count. Any other number of arguments
// exits with 2. A registry failure exits with 1.
int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const std::string prefix = argv[1];
    // atoi gives 0 for a non-numeric count, so the loop writes nothing and the program still exits
    // 0.
    const int count = std::atoi(argv[2]);
    HKEY key = nullptr;
    if (os::reg::CreateKey(HKEY_CURRENT_USER, u"Software\\Stress", &key) != 0)
        return 1;
    for (int i = 0; i < count; ++i) {
        // The value's name and its data are the same string. The data carries an explicit
        // terminating NUL, and its byte length is code units times two. For example, prefix "a"
        // with i = 3 gives "a3", which is 3 units or 6 bytes.
        const std::u16string text = os::Utf8ToUtf16(prefix + std::to_string(i)) + u'\0';
        if (os::reg::SetValue(key, os::Utf8ToUtf16(prefix + std::to_string(i)), os::reg::kRegSz,
                              reinterpret_cast<const uint8_t*>(text.data()),
                              static_cast<uint32_t>(text.size() * 2)) != 0)
            return 1;
    }
    os::reg::CloseKey(key);
    return 0;
}
