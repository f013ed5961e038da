/*
 * Tests the AES-128 CBC routine, firmware key lookup, and loading and uploading firmware images
 * through a FakeProtocol. FirmwareTest gives each test a temporary folder holding its registry
 * file, and an empty key variable, so key lookup falls through to the built-in key unless a test
 * sets one. FirmwareUploadTest loads a 65536-byte image built with that key and answers the end
 * procedure from mf501Answer. Its tests then inspect the recorded protocol calls, the progress
 * percentages and the link state.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/aes.h"
#include "device/crc16.h"
#include "device/firmware_image.h"
#include "device/firmware_key.h"
#include "fake_protocol.h"
#include "os/registry.h"
#include "support/caught.h"
#include "support/firmware_image_builder.h"
#include "support/temp_dir.h"

namespace {

// Parses pairs of hex digits. A trailing odd digit is ignored, and stoul throws on a pair that is
// not hex.
std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

TEST(AesTest, DecryptsTheStandardVectors) {
    // FIPS-197 appendix C.1, one block with a zero IV.
    {
        const auto key = Hex("000102030405060708090a0b0c0d0e0f");
        const std::vector<uint8_t> iv(16, 0);
        auto data = Hex("69c4e0d86a7b0430d8cdb78070b4c55a");
        ASSERT_TRUE(Aes128CbcDecrypt(key.data(), iv.data(), data.data(), data.size()));
        EXPECT_EQ(data, Hex("00112233445566778899aabbccddeeff"));
    }
    // SP 800-38A F.2.2, CBC-AES128.Decrypt, four chained blocks.
    const auto key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
    const auto iv = Hex("000102030405060708090a0b0c0d0e0f");
    const auto cipher =
        Hex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
            "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
    const auto plain =
        Hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
            "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    auto data = cipher;
    ASSERT_TRUE(Aes128CbcDecrypt(key.data(), iv.data(), data.data(), data.size()));
    EXPECT_EQ(data, plain);
    // The builder's encryption is the inverse.
    EXPECT_EQ(Aes128CbcEncrypt(key.data(), iv.data(), plain), cipher);

    // Only whole blocks.
    data = cipher;
    // 17 is not a multiple of 16, so decryption is refused. Zero bytes counts as whole blocks and
    // succeeds.
    EXPECT_FALSE(Aes128CbcDecrypt(key.data(), iv.data(), data.data(), 17));
    EXPECT_EQ(data, cipher) << "a refused length changes nothing";
    EXPECT_TRUE(Aes128CbcDecrypt(key.data(), iv.data(), data.data(), 0));
}

// Every firmware test runs with its own settings: no key in the environment, an empty registry.
class FirmwareTest : public ::testing::Test {
protected:
    // The message of the firmware error f throws, and its category.
    std::string Refusal(const std::function<void()>& f, int32_t* category = nullptr) {
        // Only a thrown error has its code checked against kErrFirmware. The category is passed
        // out either way.
        const Caught c = Catch(f);
        if (c.thrown) {
            EXPECT_EQ(c.code, kErrFirmware) << c.message;
        }
        if (category)
            *category = c.category;
        return c.message;
    }
    std::string File(const std::vector<uint8_t>& bytes, const std::string& name = "image.bin") {
        const std::string path = dir.File(name);
        EXPECT_TRUE(WriteFirmwareFile(path, bytes));
        return path;
    }
    // Stores the text as a NUL-terminated UTF-16LE string: each character takes a low byte and a
    // zero high byte, so only ASCII text round-trips.
    void SetRegistryKey(const std::string& text) {
        HKEY key = nullptr;
        ASSERT_EQ(os::reg::CreateKey(HKEY_CURRENT_USER, u"Software\\Quillmarsh\\Kestrivane", &key), 0);
        std::vector<uint8_t> data;
        for (char c : text)
            data.insert(data.end(), {static_cast<uint8_t>(c), 0});
        data.insert(data.end(), {0, 0});
        ASSERT_EQ(
            os::reg::SetValue(key, u"Firmware Key", os::reg::kRegSz, data.data(), uint32_t(data.size())), 0);
        os::reg::CloseKey(key);
    }

    TempDir dir;
    ScopedEnv registry{"KESTRIVANE_REGISTRY", dir.File("registry.reg")};
    ScopedEnv noKey{kFirmwareKeyVariable, ""};
};

TEST_F(FirmwareTest, KeyComesFromTheEnvironmentThenTheRegistryThenTheBuiltInKey) {
    FirmwareKeySource source;
    EXPECT_EQ(LoadFirmwareKey(&source), BuiltInFirmwareKey());
    EXPECT_EQ(source, FirmwareKeySource::kBuiltIn);

    const std::string registryKey = "00112233445566778899AABBCCDDEEFF";
    SetRegistryKey(registryKey);
    FirmwareKey expected;
    ASSERT_TRUE(ParseFirmwareKey(registryKey, &expected));
    EXPECT_EQ(LoadFirmwareKey(&source), expected);
    EXPECT_EQ(source, FirmwareKeySource::kRegistry);

    {
        // Spaces and a newline around the 32 hex digits are accepted. The environment value wins
        // over the registry value set above.
        ScopedEnv env(kFirmwareKeyVariable, " 2b7e151628aed2a6abf7158809cf4f3c\n");
        EXPECT_EQ(LoadFirmwareKey(&source)[0], 0x2b);
        EXPECT_EQ(source, FirmwareKeySource::kEnvironment);
    }
    {
        // A malformed environment value falls back to the registry, not to the built-in key.
        ScopedEnv env(kFirmwareKeyVariable, "not a key");
        EXPECT_EQ(LoadFirmwareKey(&source), expected) << "a malformed setting is passed over";
        EXPECT_EQ(source, FirmwareKeySource::kRegistry);
    }

    FirmwareKey key = BuiltInFirmwareKey();
    // Refused texts: empty, too short, 31 and 34 digits, a digit that is not hex, and an inner
    // space.
    for (const char* bad :
         {"", "0011", "00112233445566778899AABBCCDDEEF", "00112233445566778899AABBCCDDEEFF00",
          "00112233445566778899AABBCCDDEEFG", "0011223344556677 8899AABBCCDDEEFF"})
        EXPECT_FALSE(ParseFirmwareKey(bad, &key)) << bad;
    EXPECT_EQ(key, BuiltInFirmwareKey()) << "a refused text changes nothing";
}

TEST_F(FirmwareTest, LoadsOnlyImagesEncryptedWithTheConfiguredKey) {
    FirmwareImageSpec spec;
    spec.key = BuiltInFirmwareKey();
    spec.major = 2;
    spec.minor = 10;
    const std::string builtIn = File(BuildFirmwareImage(spec), "builtin.bin");
    // The second key makes an image that the built-in key cannot decrypt. Loading it fails until
    // the environment selects this key.
    spec.key = FirmwareKey{15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    const std::string other = File(BuildFirmwareImage(spec), "other.bin");

    FirmwareImage image(nullptr);
    EXPECT_EQ(image.GetVersionText(), "0.0");
    image.Load(builtIn);
    EXPECT_TRUE(image.IsValid());
    EXPECT_EQ(image.GetVersionText(), "2.10");
    EXPECT_EQ(Refusal([&] { image.Load(other); }), "Invalid image");
    EXPECT_FALSE(image.IsValid()) << "a failed load leaves no valid image";

    // Once the variable selects the other key, the roles swap and the built-in image is refused.
    ScopedEnv env(kFirmwareKeyVariable, "0f0e0d0c0b0a09080706050403020100");
    image.Load(other);
    EXPECT_TRUE(image.IsValid());
    EXPECT_EQ(Refusal([&] { image.Load(builtIn); }), "Invalid image");
}

TEST_F(FirmwareTest, LoadRefusesBrokenFiles) {
    FirmwareImageSpec spec;
    // At 48 bytes, every offset mutated below (up to 3 + 40) still falls inside the file.
    spec.imageSize = 48;
    const std::vector<uint8_t> valid = BuildFirmwareImage(spec);

    auto withByte = [&](size_t offset, uint8_t value) {
        auto bytes = valid;
        bytes[offset] = value;
        return bytes;
    };
    auto sized = [&](size_t n) {
        // An image of n bytes whose length field agrees, so only the size rule can refuse it.
        std::vector<uint8_t> bytes = {1, 2, 8};
        bytes.resize(3 + n);
        // The field holds n - 16; for example, sized(1000) stores 984 and sized(16) stores 0.
        const uint32_t l = static_cast<uint32_t>(n - 16);
        std::memcpy(bytes.data() + 3, &l, 4);
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    // Structural faults give "Invalid file format". Examples: too few header bytes, a format byte
    // other than 1, a size the rule refuses, a length field that disagrees, or a file 16 bytes
    // short. The first length case changes the field's first byte at offset 3, and the next one
    // sets its fourth byte at offset 6. A single flipped bit inside an otherwise well-formed image
    // gives "Invalid image" instead.
    const std::vector<Case> cases = {
        {"empty", {}, "Invalid file format"},
        {"format byte only", {1}, "Invalid file format"},
        {"one version byte", {1, 2}, "Invalid file format"},
        {"header only", {1, 2, 8}, "Invalid file format"},
        {"format byte 2", withByte(0, 2), "Invalid file format"},
        {"format byte 0", withByte(0, 0), "Invalid file format"},
        {"16-byte image", sized(16), "Invalid file format"},
        {"1000-byte image", sized(1000), "Invalid file format"},
        {"length 40 in a 48-byte image", withByte(3, 40), "Invalid file format"},
        {"length beyond 32 bits", withByte(6, 0xFF), "Invalid file format"},
        {"cut short", std::vector<uint8_t>(valid.begin(), valid.end() - 16), "Invalid file format"},
        {"wrong CRC", withByte(3 + 4, valid[3 + 4] ^ 1), "Invalid image"},
        {"damaged body", withByte(3 + 20, valid[3 + 20] ^ 0x80), "Invalid image"},
        {"damaged IV", withByte(3 + 40, valid[3 + 40] ^ 1), "Invalid image"},
    };
    FirmwareImage image(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reloading the valid image before each case shows that a refused load also discards the
        // image loaded before it.
        image.LoadFromMemory(valid.data(), valid.size());
        ASSERT_TRUE(image.IsValid());
        int32_t category = 0;
        EXPECT_EQ(Refusal([&] { image.Load(File(c.bytes)); }, &category), c.message);
        EXPECT_EQ(category, kCategoryFirmware);
        EXPECT_FALSE(image.IsValid());
        // The same bytes through LoadFromMemory must give the same message as through a file.
        EXPECT_EQ(Refusal([&] { image.LoadFromMemory(c.bytes.data(), c.bytes.size()); }), c.message);
    }
    // A missing file and a folder are both reported as a format error, with no separate file
    // error.
    EXPECT_EQ(Refusal([&] { image.Load(dir.File("missing.bin")); }), "Invalid file format");
    EXPECT_EQ(Refusal([&] { image.Load(dir.Path()); }), "Invalid file format") << "a folder";

    // The smallest and the largest images.
    for (size_t n : {size_t(32), FirmwareImage::kMaxImageSize}) {
        // Both ends load and report their exact size, while sized(16) and sized(1000) above are
        // refused.
        spec.imageSize = n;
        image.Load(File(BuildFirmwareImage(spec)));
        EXPECT_TRUE(image.IsValid()) << n;
        EXPECT_EQ(image.GetImageSize(), n);
    }
}

class FirmwareUploadTest : public FirmwareTest {
protected:
    void SetUp() override {
        FirmwareImageSpec spec;
        spec.imageSize = 65536;
        file = BuildFirmwareImage(spec);
        image.Load(File(file));
        ASSERT_TRUE(image.IsValid());
        // A distinct ordinary time-out, so tests can tell it apart from the 8000 used for the
        // first procedure and check that it is restored.
        protocol->SetTimeout(1234);
        // Only the end procedure is answered, with mf501Answer's bytes and length; every other
        // procedure answers no data. The default {0} lets uploads succeed.
        protocol->onProcedure = [this](uint16_t procedure, const std::vector<uint8_t>&, uint8_t* response,
                                       uint32_t* length) {
            if (procedure == FirmwareImage::kEndProcedure) {
                if (!mf501Answer.empty())
                    std::memcpy(response, mf501Answer.data(), mf501Answer.size());
                *length = static_cast<uint32_t>(mf501Answer.size());
            }
        };
    }

    // Static, so it fits the plain function pointer the image takes; user carries the fixture.
    static void Progress(void* user, int32_t percent) {
        static_cast<FirmwareUploadTest*>(user)->progress.push_back(percent);
    }

    std::vector<ProtocolCall> Calls(ProtocolCall::Kind kind) const {
        std::vector<ProtocolCall> calls;
        for (const ProtocolCall& call : protocol->calls)
            if (call.kind == kind)
                calls.push_back(call);
        return calls;
    }

    std::vector<uint8_t> file;
    std::vector<uint8_t> mf501Answer = {0};
    std::vector<int32_t> progress;
    std::shared_ptr<FakeProtocol> protocol = std::make_shared<FakeProtocol>();
    // Declared after protocol, so the shared pointer exists before the image that receives it is
    // built.
    FirmwareImage image{protocol, &FirmwareUploadTest::Progress, this};
};

TEST_F(FirmwareUploadTest, SendsTheImageInChunksAndReportsProgress) {
    image.Upload();

    // Progress starts with 5 and 10. Write i of 33 then reports 10 + i * 80 / 33 with integer
    // division: i = 1 gives 12 and i = 33 gives 90. A final 90 follows.
    std::vector<int32_t> expected = {5, 10};
    for (int i = 1; i <= 33; ++i)
        expected.push_back(10 + i * 80 / 33);
    expected.push_back(90);
    EXPECT_EQ(progress, expected);

    const auto& calls = protocol->calls;
    // One procedure before the writes, 33 writes, and one procedure after.
    ASSERT_EQ(calls.size(), 35u);
    EXPECT_EQ(calls.front(), ProcedureCall(2548, 0));
    EXPECT_EQ(calls.front().timeout, 8000) << "the device erases its flash first";
    EXPECT_EQ(calls.back(), ProcedureCall(2549, 0));
    EXPECT_EQ(calls.back().timeout, 1234);
    const auto writes = Calls(ProtocolCall::kWrite);
    ASSERT_EQ(writes.size(), 33u);
    for (size_t i = 0; i < writes.size(); ++i) {
        // 65536 bytes in 2030-byte chunks: 32 full chunks cover 64960 bytes, leaving 576 for the
        // 33rd write at offset 64960.
        EXPECT_EQ(writes[i], WriteCall(2548, uint32_t(i * 2030), i < 32 ? 2030 : 576)) << i;
        EXPECT_EQ(writes[i].timeout, 1234);
    }
    // The image goes out as it is in the file, still encrypted.
    EXPECT_EQ(protocol->Table(2548), std::vector<uint8_t>(file.begin() + 3, file.end()));
    EXPECT_EQ(protocol->GetTimeout(), 1234);
    EXPECT_EQ(protocol->link.opens, 1);
    EXPECT_EQ(protocol->link.closes, 1);
    EXPECT_FALSE(protocol->link.connected) << "closed again, as it was found";

    // On an open link it neither opens nor closes; the image stays loaded for another upload.
    protocol->link.connected = true;
    progress.clear();
    protocol->calls.clear();
    // With 1382-byte chunks, 47 full writes cover 64954 bytes and a 48th write carries the last
    // 582.
    protocol->maxWriteChunk = 1382;
    image.Upload();
    EXPECT_EQ(Calls(ProtocolCall::kWrite).size(), 48u) << "TCP-sized chunks";
    EXPECT_EQ(progress.back(), 90);
    EXPECT_EQ(protocol->link.opens, 1);
    EXPECT_EQ(protocol->link.closes, 1);
    EXPECT_TRUE(protocol->link.connected);
}

TEST_F(FirmwareUploadTest, ARefusedImageIsReportedAndTheLinkPutBack) {
    // A non-zero byte and an empty answer are both refused, unlike the fixture's default {0}.
    for (const std::vector<uint8_t>& answer : {std::vector<uint8_t>{1}, std::vector<uint8_t>{}}) {
        mf501Answer = answer;
        progress.clear();
        int32_t category = 0;
        EXPECT_EQ(Refusal([&] { image.Upload(); }, &category), "Invalid image detected") << answer.size();
        EXPECT_EQ(category, kCategoryCommunication);
        EXPECT_EQ(progress.back(), 0);
        EXPECT_EQ(protocol->GetTimeout(), 1234);
        EXPECT_FALSE(protocol->link.connected);
        EXPECT_TRUE(image.IsValid());
    }
}

TEST_F(FirmwareUploadTest, FailuresKeepTheirOwnMessageAndRestoreTheTimeout) {
    // MF500 fails while its long time-out is set.
    protocol->beforeRequest = [](const ProtocolCall& call) {
        // Throwing from beforeRequest fails the request after it is recorded and before anything
        // is served.
        if (call.kind == ProtocolCall::kProcedure && call.number == 2548)
            throw KyEInterfaceReadTimeout(0);
    };
    const Caught timeout = Catch([&] { image.Upload(); });
    EXPECT_EQ(timeout.message, "Interface read timeout: 0 bytes read successfully");
    EXPECT_EQ(timeout.code, kErrReadTimeout);
    EXPECT_EQ(protocol->GetTimeout(), 1234);
    // 5 was reported before the failing procedure; the 0 marks the failure.
    EXPECT_EQ(progress, (std::vector<int32_t>{5, 0}));
    EXPECT_FALSE(protocol->link.connected);

    // A write fails and closing the link fails as well: the write's error is the one reported.
    protocol->beforeRequest = [](const ProtocolCall& call) {
        // Offset 3 * 2030 is the fourth write. Three chunks went out, so the last progress before
        // the failure is 10 + 3 * 80 / 33 = 17.
        if (call.kind == ProtocolCall::kWrite && call.offset == 3 * 2030)
            throw KyEProtocolC12NOK(0x05);
    };
    protocol->link.failClose = true;
    progress.clear();
    EXPECT_EQ(Thrown([&] { image.Upload(); }), "C12 Response Code Error: 0x05");
    EXPECT_EQ(progress.back(), 0);
    EXPECT_EQ(progress[progress.size() - 2], 10 + 3 * 80 / 33);
    // FakeLink counts a close before throwing. The failed close of this upload plus the close from
    // the first case make 2.
    EXPECT_EQ(protocol->link.closes, 2) << "closing was tried";

    // A link that cannot be opened is not closed.
    protocol->link.connected = false;
    // The failing close left connected true, which is why it was cleared above. With failOpen set,
    // the open throws before any request.
    protocol->link.failClose = false;
    protocol->link.failOpen = true;
    // Zeroed so the check below sees only this attempt.
    protocol->link.closes = 0;
    progress.clear();
    EXPECT_EQ(Thrown([&] { image.Upload(); }), "Connection not established");
    EXPECT_EQ(protocol->link.closes, 0);
    EXPECT_EQ(progress, std::vector<int32_t>{0});
}

TEST_F(FirmwareUploadTest, NothingIsSentWithoutAValidImage) {
    // Never loaded an image, so Upload must refuse before opening the link or recording any call.
    FirmwareImage empty(protocol, &FirmwareUploadTest::Progress, this);
    int32_t category = 0;
    EXPECT_EQ(Refusal([&] { empty.Upload(); }, &category), "No valid image loaded to upgrade device");
    EXPECT_EQ(category, kCategoryFirmware);
    EXPECT_TRUE(protocol->calls.empty());
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(protocol->link.opens, 0);

    // Progress goes to the callback set last, and nowhere once it is cleared.
    image.SetProgressCallback(nullptr, nullptr);
    image.Upload();
    EXPECT_TRUE(progress.empty());
}

}  // namespace
