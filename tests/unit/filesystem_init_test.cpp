// Bringing the FERROLITE drive up: a blank flash becomes the first-start
// drive (checked through our FAT library and through mtools and fsck.fat on
// the raw flash, where the volume starts at offset 0), a second bring-up
// changes no byte, a volume that cannot be mounted is never formatted unless
// the flash is blank or creation is forced, and the write-protection flags
// reach the FAT library.
#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "fatfs_fixture.h"
#include "flash_drive_fixture.h"
#include "lib/fatfs/ff.h"
#include "shared-bindings/microcontroller/Processor.h"

namespace {

using namespace flashtest;

constexpr uint32_t kDrivePages = 64; // 256 KiB: a FAT12 volume of 504 sectors

const std::map<std::string, std::string> kFirstStartFiles = {
    {"/.fseventsd/no_log", ""},
    {"/.metadata_never_index", ""},
    {"/.Trashes", ""},
    {"/.Trash-1000", ""},
    {"/sd/placeholder.txt", "SD cards mounted at /sd will hide this file from Python.\n"},
    {"/settings.toml", ""},
    {"/code.py", "print(\"Hello World!\")\n"},
};
const std::set<std::string> kFirstStartDirs = {"/.fseventsd", "/sd", "/lib"};

class FilesystemInit : public Drive {
protected:
    void SetUp() override { attach(kDrivePages); }

    FATFS *fs() { return &filesystem_ferrolite()->fatfs; }

    // Forgets everything in RAM, as a reset does; the flash keeps its bytes.
    void reboot() {
        supervisor_flash_reset_for_tests();
        filesystem_reset_for_tests();
    }

    // Every file (with its contents) and directory of the drive, through our library.
    void walk(const std::string &dir, std::map<std::string, std::string> &files, std::set<std::string> &dirs) {
        DIR d;
        ASSERT_EQ(f_opendir(fs(), &d, dir.empty() ? "/" : dir.c_str()), FR_OK) << dir;
        FILINFO info;
        while (f_readdir(&d, &info) == FR_OK && info.fname[0] != 0) {
            std::string path = dir + "/" + info.fname;
            EXPECT_EQ(info.fdate, get_fattime() >> 16) << path;
            EXPECT_EQ(info.ftime, get_fattime() & 0xFFFF) << path;
            if (info.fattrib & AM_DIR) {
                dirs.insert(path);
                walk(path, files, dirs);
            } else {
                files[path] = read_file(path);
                EXPECT_EQ(info.fsize, files[path].size()) << path;
            }
        }
        f_closedir(&d);
    }

    std::string read_file(const std::string &path) {
        FIL f;
        EXPECT_EQ(f_open(fs(), &f, path.c_str(), FA_READ), FR_OK) << path;
        std::string text(4096, '\0');
        UINT got = 0;
        EXPECT_EQ(f_read(&f, text.data(), static_cast<UINT>(text.size()), &got), FR_OK);
        f_close(&f);
        text.resize(got);
        return text;
    }

    void add_user_file(const char *path, const char *text) {
        FIL f;
        ASSERT_EQ(f_open(fs(), &f, path, FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
        UINT done = 0;
        ASSERT_EQ(f_write(&f, text, static_cast<UINT>(strlen(text)), &done), FR_OK);
        ASSERT_EQ(f_close(&f), FR_OK);
        filesystem_flush();
    }

    void expect_first_start_drive() {
        ASSERT_TRUE(filesystem_present());
        char label[40] = {};
        DWORD serial = 0;
        ASSERT_EQ(f_getlabel(fs(), label, &serial), FR_OK);
        EXPECT_STREQ(label, "FERROLITE");
        std::map<std::string, std::string> files;
        std::set<std::string> dirs;
        walk("", files, dirs);
        EXPECT_EQ(files, kFirstStartFiles);
        EXPECT_EQ(dirs, kFirstStartDirs);
    }
};

TEST_F(FilesystemInit, ABlankFlashBecomesTheFirstStartDrive) {
    ASSERT_TRUE(filesystem_init(true, false));
    expect_first_start_drive();
    EXPECT_EQ(filesystem_ferrolite()->fatfs.part, 1);
    char label[40];
    DWORD serial = 0;
    ASSERT_EQ(f_getlabel(fs(), label, &serial), FR_OK);
    uint8_t uid[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
    common_hal_mcu_processor_get_uid(uid);
    EXPECT_EQ(serial, uid[0] | uid[1] << 8 | uid[2] << 16 | uint32_t(uid[3]) << 24)
        << "the serial number comes from the processor's identifier";
}

TEST_F(FilesystemInit, HostToolsReadTheDriveAtOffsetZeroOfTheFlash) {
    FATTEST_REQUIRE_TOOLS("mdir", "mtype", "mlabel", "fsck.fat");
    ASSERT_TRUE(filesystem_init(true, false));
    fattest::TempDir tmp;
    std::string image = tmp.file("flash.bin");
    std::vector<uint8_t> flash = whole_flash();
    fattest::write_file(image, flash.data(), flash.size());

    fattest::CmdResult listing = fattest::run("mdir -/ -b -i " + fattest::shq(image) + " ::");
    ASSERT_EQ(listing.status, 0) << listing.out;
    std::set<std::string> seen;
    std::istringstream lines(listing.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() > 2) {
            std::string path = line.substr(2); // "::/x" -> "/x"
            if (path.back() == '/') {
                path.pop_back(); // directories are listed as "/x/"
            }
            seen.insert(path);
        }
    }
    std::set<std::string> want(kFirstStartDirs);
    for (const auto &[path, text] : kFirstStartFiles) {
        want.insert(path);
    }
    EXPECT_EQ(seen, want) << listing.out;
    for (const auto &[path, text] : kFirstStartFiles) {
        fattest::CmdResult typed = fattest::run("mtype -i " + fattest::shq(image) + " ::" + fattest::shq(path));
        EXPECT_EQ(typed.status, 0) << path;
        EXPECT_EQ(typed.out, text) << path;
    }
    fattest::CmdResult label = fattest::run("mlabel -s -i " + fattest::shq(image) + " ::");
    EXPECT_NE(label.out.find("Volume label is FERROLITE"), std::string::npos) << label.out;

    // fsck.fat judges the volume alone: the flash without its scratch page.
    std::string volume = tmp.file("volume.img");
    fattest::write_file(volume, flash.data(), (kDrivePages - 1) * kPage);
    fattest::CmdResult fsck = fattest::run("fsck.fat -n " + fattest::shq(volume));
    EXPECT_EQ(fsck.status, 0) << fsck.out;
    std::istringstream report(fsck.out);
    for (std::string line; std::getline(report, line);) {
        bool banner = line.rfind("fsck.fat ", 0) == 0;
        bool summary = line.rfind(volume + ": ", 0) == 0 && line.find(" files, ") != std::string::npos;
        EXPECT_TRUE(banner || summary) << "fsck.fat reports: " << line;
    }
}

TEST_F(FilesystemInit, ASecondBringUpChangesNoByteOfTheFlash) {
    ASSERT_TRUE(filesystem_init(true, false));
    add_user_file("/notes.txt", "kept\n");
    std::vector<uint8_t> before = whole_flash();
    reboot();
    ASSERT_TRUE(filesystem_init(true, false));
    EXPECT_EQ(read_file("/notes.txt"), "kept\n");
    filesystem_flush();
    EXPECT_TRUE(whole_flash() == before);
}

// Damage that leaves a flash with data but no mountable volume: each is
// applied to a drive holding a user's file.
struct Damage {
    const char *name;
    void (*apply)();
};

constexpr uint32_t kScratchPage = (kDrivePages - 1) * kPage;

// The first page erased with no copy of it in the scratch page.
void erase_first_page() {
    ASSERT_EQ(flash_erase(nor, 0, kPage), 0);
    ASSERT_EQ(flash_erase(nor, kScratchPage, kPage), 0);
}

void scribble_first_page() {
    ASSERT_EQ(flash_erase(nor, 0, kPage), 0);
    std::vector<uint8_t> junk(kPage);
    for (size_t i = 0; i < junk.size(); i++) {
        junk[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    ASSERT_EQ(flash_write(nor, 0, junk.data(), junk.size()), 0);
}

void lose_boot_signature() {
    std::vector<uint8_t> page(kPage);
    ASSERT_EQ(flash_read(nor, 0, page.data(), page.size()), 0);
    page[510] = 0;
    page[511] = 0;
    ASSERT_EQ(flash_erase(nor, 0, kPage), 0);
    ASSERT_EQ(flash_write(nor, 0, page.data(), page.size()), 0);
}

class DamagedDrive : public FilesystemInit, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedDrive, IsLeftUntouchedAndTheBoardHasNoDrive) {
    ASSERT_TRUE(filesystem_init(true, false));
    add_user_file("/code.py", "print('my work')\n");
    reboot();
    GetParam().apply();
    std::vector<uint8_t> before = whole_flash();
    EXPECT_FALSE(filesystem_init(true, false));
    EXPECT_FALSE(filesystem_present());
    EXPECT_EQ(filesystem_ferrolite(), nullptr);
    EXPECT_TRUE(whole_flash() == before) << "the user's data stays on the flash";
}

TEST_P(DamagedDrive, IsReplacedWhenCreationIsForced) {
    ASSERT_TRUE(filesystem_init(true, false));
    add_user_file("/mine.txt", "mine\n");
    reboot();
    GetParam().apply();
    ASSERT_TRUE(filesystem_init(true, true));
    expect_first_start_drive();
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedDrive,
                         ::testing::Values(Damage{"first_page_erased", erase_first_page},
                                           Damage{"first_page_scribbled", scribble_first_page},
                                           Damage{"boot_signature_lost", lose_boot_signature}),
                         [](const ::testing::TestParamInfo<Damage> &info) { return std::string(info.param.name); });

// A power cut while the first page is rewritten: the page is erased, or
// programmed only up to some row. Its new image waits in the scratch page
// and start-up writes it back, so the drive mounts with the user's file.
TEST_F(FilesystemInit, AFirstPageCutInItsRewriteIsRestoredFromTheScratchCopy) {
    for (uint32_t rows_programmed : {0u, 1u, 5u}) {
        reboot();
        ASSERT_TRUE(filesystem_init(true, true));
        add_user_file("/work.py", "print('saved')\n");
        filesystem_flush();
        std::vector<uint8_t> first = raw(0, kPage);
        ASSERT_TRUE(raw(kScratchPage, kPage) == first) << "the last commit of page 0 left its copy";
        reboot();
        ASSERT_EQ(flash_erase(nor, 0, kPage), 0);
        ASSERT_EQ(flash_write(nor, 0, first.data(), rows_programmed * 512), 0);
        ASSERT_TRUE(filesystem_init(true, false)) << rows_programmed << " rows were programmed";
        EXPECT_EQ(read_file("/work.py"), "print('saved')\n");
        EXPECT_TRUE(raw(0, kPage) == first);
    }
}

// The same for a page of file data: a page cut after some of its rows were
// programmed again gets its image back; one that was only erased looks like
// free space and stays as it is.
TEST_F(FilesystemInit, ADataPageCutInItsRewriteIsRestoredWhenRowsWereProgrammed) {
    ASSERT_TRUE(filesystem_init(true, false));
    std::string big(6 * kPage, 'x');
    add_user_file("/big.bin", big.c_str());
    filesystem_flush();
    reboot();
    std::vector<uint8_t> whole = whole_flash();
    uint32_t page = 0;
    for (uint32_t p = kPage; p < kScratchPage && page == 0; p += kPage) {
        if (std::count(whole.begin() + p, whole.begin() + p + kPage, 'x') == kPage) {
            page = p;
        }
    }
    ASSERT_NE(page, 0u) << "a page full of the file's data";
    std::vector<uint8_t> image = raw(page, kPage);
    ASSERT_EQ(flash_erase(nor, kScratchPage, kPage), 0);
    ASSERT_EQ(flash_write(nor, kScratchPage, image.data(), image.size()), 0);
    ASSERT_EQ(flash_erase(nor, page, kPage), 0);
    ASSERT_EQ(flash_write(nor, page, image.data(), 3 * 512), 0);
    ASSERT_TRUE(filesystem_init(true, false));
    EXPECT_TRUE(raw(page, kPage) == image);

    reboot();
    ASSERT_EQ(flash_erase(nor, page, kPage), 0);
    std::vector<uint8_t> before = whole_flash();
    ASSERT_TRUE(filesystem_init(true, false));
    EXPECT_TRUE(whole_flash() == before);
}

// A scratch page holding an older image of the first page (or anything
// else) never replaces an intact first page, and one row that matches
// neither the copy nor the erased state stops the restore.
TEST_F(FilesystemInit, AStaleScratchCopyIsNeverWrittenBack) {
    ASSERT_TRUE(filesystem_init(true, false));
    add_user_file("/a.txt", "one\n");
    filesystem_flush();
    std::vector<uint8_t> older = raw(kScratchPage, kPage);
    add_user_file("/b.txt", "two\n");
    filesystem_flush();
    reboot();
    ASSERT_EQ(flash_erase(nor, kScratchPage, kPage), 0);
    ASSERT_EQ(flash_write(nor, kScratchPage, older.data(), older.size()), 0);
    std::vector<uint8_t> before = whole_flash();
    ASSERT_TRUE(filesystem_init(true, false));
    EXPECT_EQ(read_file("/b.txt"), "two\n");
    filesystem_flush();
    EXPECT_TRUE(whole_flash() == before);

    // First page: row 0 erased, the other rows newer than the copy.
    reboot();
    std::vector<uint8_t> current = raw(0, kPage);
    ASSERT_EQ(flash_erase(nor, 0, kPage), 0);
    ASSERT_EQ(flash_write(nor, 512, current.data() + 512, kPage - 512), 0);
    before = whole_flash();
    EXPECT_FALSE(filesystem_init(true, false));
    EXPECT_TRUE(whole_flash() == before);
}

TEST_F(FilesystemInit, DataWithoutAVolumeIsNotFormatted) {
    const uint8_t data[] = {0x12, 0x34, 0x56};
    ASSERT_EQ(flash_write(nor, 40 * kPage + 100, data, sizeof(data)), 0);
    std::vector<uint8_t> before = whole_flash();
    EXPECT_FALSE(filesystem_init(true, false));
    EXPECT_TRUE(whole_flash() == before);
}

TEST_F(FilesystemInit, ForcedCreationReplacesAnIntactDrive) {
    ASSERT_TRUE(filesystem_init(true, false));
    add_user_file("/mine.txt", "mine\n");
    reboot();
    ASSERT_TRUE(filesystem_init(false, true));
    expect_first_start_drive();
}

TEST_F(FilesystemInit, ABlankFlashStaysBlankWhenCreationIsNotAllowed) {
    EXPECT_FALSE(filesystem_init(false, false));
    EXPECT_FALSE(filesystem_present());
    EXPECT_TRUE(whole_flash() == std::vector<uint8_t>(kDrivePages * kPage, 0xFF));
}

TEST_F(FilesystemInit, AFlashTooSmallForAVolumeLeavesTheBoardWithoutADrive) {
    attach(16); // 120 blocks: below the FAT library's smallest volume
    EXPECT_FALSE(filesystem_init(true, false));
    EXPECT_FALSE(filesystem_present());
    EXPECT_TRUE(whole_flash() == std::vector<uint8_t>(16 * kPage, 0xFF));
}

TEST_F(FilesystemInit, WriteProtectionReachesTheFatLibrary) {
    ASSERT_TRUE(filesystem_init(true, false));
    // The run cycle's default: the USB host writes, Python only reads.
    filesystem_set_internal_writable_by_usb(true);
    filesystem_set_internal_concurrent_write_protection(true);
    FIL f;
    EXPECT_EQ(f_open(fs(), &f, "/new.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_mkdir(fs(), "/dir"), FR_WRITE_PROTECTED);
    EXPECT_EQ(read_file("/code.py"), "print(\"Hello World!\")\n") << "reading is still allowed";
    // The supervisor may always write.
    filesystem_set_ignore_write_protection(filesystem_ferrolite(), true);
    ASSERT_EQ(f_open(fs(), &f, "/boot_out.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    EXPECT_EQ(f_close(&f), FR_OK);
    filesystem_set_ignore_write_protection(filesystem_ferrolite(), false);
    // remount("/", readonly=False) gives the drive to Python.
    filesystem_set_internal_writable_by_usb(false);
    EXPECT_EQ(f_mkdir(fs(), "/dir"), FR_OK);
}

TEST(FatTime, EveryEntryIsStampedTheBoardsFixedTime) {
    DWORD t = get_fattime();
    EXPECT_EQ(t, 0x49218571u);
    EXPECT_EQ((t >> 25) + 1980, 2016u);
    EXPECT_EQ((t >> 21) & 0xF, 9u);
    EXPECT_EQ((t >> 16) & 0x1F, 1u);
    EXPECT_EQ((t >> 11) & 0x1F, 16u);
    EXPECT_EQ((t >> 5) & 0x3F, 43u);
    EXPECT_EQ((t & 0x1F) * 2, 34u);
}

} // namespace
