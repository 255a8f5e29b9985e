// The virtual file system over the FERROLITE drive in an interpreter: path
// lookup and normalisation, the existence query of imports, the lexer over a
// file (including a read error in the middle of a source, which must raise
// instead of compiling a truncated program), and unmounting rules.
#include <errno.h>

#include <string>

#include "extmod/vfs.h"
#include "flash_drive_fixture.h"
#include "py/compile.h"
#include "py/lexer.h"
#include "py/parse.h"
#include "sim/devices/flash_sim.h"
#include "supervisor/filesystem.h"
#include "supervisor/flash.h"
#include "tests/unit/obj_test_util.h"
#include "tests/unit/vm_run_util.h"

namespace {

using flashtest::nor;

// Drives the file system over a simulated flash chip, partly by direct calls and partly by small
// scripts whose printed output is compared. The fixture brings up the flash and the file system
// before the interpreter, and installs the mount table last. Tests that clear or replace the mount
// table call filesystem_install_mount_table() to get the drive back. Tests that inject read faults
// also flush the file system, so that cached pages do not hide the failure. The FAT date and
// error-code tests at the end are pure conversions and use no fixture.
class VfsTest : public TvVmRunFixture {
protected:
    void SetUp() override {
        supervisor_flash_reset_for_tests();
        filesystem_reset_for_tests();
        sim::flash_attach_memory(nor, uint64_t{64} * flashtest::kPage);
        ASSERT_TRUE(filesystem_init(true, false));
        TvVmRunFixture::SetUp();
        // The mount table is a root pointer in the interpreter's state, so it is installed after
        // the base class has set the interpreter up.
        filesystem_install_mount_table();
    }
    // The flash's RAM cache and row flags come from the outer heap, which
    // the heap fixture checks is empty again: release them first.
    void TearDown() override {
        // Faults injected with a count of -1 do not run out by themselves, so they are cleared
        // before the flush, which may need the flash.
        sim::flash_clear_faults(nor);
        filesystem_flush();
        supervisor_flash_reset_for_tests();
        filesystem_reset_for_tests();
        TvVmRunFixture::TearDown();
        sim::flash_detach(nor);
    }

    // Runs src and fails the test on an escaped exception.
    void must_run(const std::string &src) {
        // An uncaught exception comes back from run() as traceback text, so that word is what
        // marks a failure; any other output is ignored.
        std::string out = run(src);
        EXPECT_EQ(out.find("Traceback"), std::string::npos) << out;
    }

    // Compiles the file through tv_lexer_new_from_file and runs it; what
    // it printed, or the exception's type name and args.
    std::string run_file(const char *path) {
        struct ctx_t {
            tv_parse_tree_t tree;
            tv_raw_code_t *rc;
            tv_module_context_t *mc;
        };
        ctx_t c;
        memset(&c, 0, sizeof(c));
        // Output of earlier scripts is dropped, so the returned text belongs to this file alone.
        out_.clear();
        void *thrown = nullptr;
        bool raised = tv_test_raises(
            [&] {
                qstr file = qstr_from_str(path);
                tv_lexer_t *lex = tv_lexer_new_from_file(file);
                EXPECT_EQ(lex->source_name, file);
                c.tree = tv_parse(lex, TV_PARSE_FILE_INPUT);
                // The module context must exist before compiling, because the compiler is handed
                // its constants table. The globals are a new dict holding print, so names defined
                // by earlier scripts do not leak into the file.
                c.mc = (tv_module_context_t *)m_malloc0(sizeof(tv_module_context_t));
                c.rc = tv_compile_to_raw_code(&c.tree, file, false, &c.mc->constants);
                c.mc->module.base.type = &tv_type_module;
                c.mc->module.globals = tv_obj_to_ptr<tv_obj_dict_t>(tv_obj_new_dict(4));
                tv_obj_dict_store(tv_obj_from_ptr(c.mc->module.globals), tv_obj_new_qstr(qstr_from_str("print")),
                                  tv_obj_from_ptr(&tv_test_vm_print_obj));
                // Module-level code uses one dict as both globals and locals, so what the file
                // assigns at top level is found again as a global.
                tv_globals_set(c.mc->module.globals);
                tv_locals_set(c.mc->module.globals);
                tv_call_function_0(tv_make_function_from_raw_code(c.rc, c.mc, TV_OBJ_ABSENT, TV_OBJ_ABSENT));
            },
            &thrown);
        if (raised) {
            tv_obj_t exc = tv_obj_from_ptr(thrown);
            std::string args;
            // Loading and printing args can itself raise, so it runs under its own guard. A
            // missing file gives a result such as "OSError (2, '/lib/none.py')".
            EXPECT_FALSE(tv_test_raises([&] { args = tv_test_print(tv_load_attr(exc, TV_QSTR_args), PRINT_REPR); }));
            return std::string(tv_obj_get_type_str(exc)) + " " + args;
        }
        return out_;
    }
};

TEST_F(VfsTest, ImportStatTellsFilesDirectoriesAndAbsentPaths) {
    // The file lies in the root, so it is found as both "/m.py" and "m.py", while "/lib/m.py" is
    // absent although its directory exists.
    must_run("with open('/m.py', 'w') as f:\n    f.write('x = 1\\n')\n");
    struct {
        const char *path;
        tv_import_stat_t kind;
    } cases[] = {
        {"/m.py", TV_IMPORT_STAT_FILE}, {"m.py", TV_IMPORT_STAT_FILE},   {"/lib", TV_IMPORT_STAT_DIR},
        {"/sd", TV_IMPORT_STAT_DIR},    {"/missing.py", TV_IMPORT_STAT_NO_EXIST},
        {"/lib/m.py", TV_IMPORT_STAT_NO_EXIST}, {"/", TV_IMPORT_STAT_DIR},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(tv_vfs_import_stat(c.path), c.kind) << c.path;
    }
}

TEST_F(VfsTest, ImportStatNeverRaisesEvenWithoutAVolume) {
    // With no mount table and no current volume, an import must see a missing file and not an
    // exception.
    TV_STATE_ROOT(vfs_mount_table) = nullptr;
    TV_STATE_ROOT(vfs_cur) = nullptr;
    EXPECT_EQ(tv_vfs_import_stat("/code.py"), TV_IMPORT_STAT_NO_EXIST);
    EXPECT_EQ(tv_vfs_import_stat("code.py"), TV_IMPORT_STAT_NO_EXIST);
    filesystem_install_mount_table();
    // The mount table is back, so this lookup does reach the volume. Skipping 0 reads and failing
    // without limit makes the very first flash read return an error, which must also be reported
    // as "does not exist".
    sim::flash_inject_fault(nor, sim::FlashOp::read, 0, -1, -EIO);
    filesystem_flush(); // no cached page: every read goes to the failing flash
    EXPECT_EQ(tv_vfs_import_stat("/code.py"), TV_IMPORT_STAT_NO_EXIST);
}

TEST_F(VfsTest, LexerFromFileCompilesAProgramLongerThanItsBuffer) {
    // 40 lines cross many 25-byte refills and two sectors.
    must_run("with open('/lib/prog.py', 'w') as f:\n"
             "    for i in range(40):\n"
             "        f.write('v%d = %d * 3  # padding padding\\n' % (i, i))\n"
             "    f.write('print(v39, v0)\\n')\n");
    // 117 is 39 * 3 from the last assignment and 0 comes from the first, so both ends of the file
    // were compiled.
    EXPECT_EQ(run_file("/lib/prog.py"), "117 0\n");
    EXPECT_EQ(run_file("/lib/none.py"), "OSError (2, '/lib/none.py')");
}

TEST_F(VfsTest, ReadErrorInTheMiddleOfASourceRaisesInsteadOfRunningTheStart) {
    // The source is 722 bytes long (19 + 60 + 630 + 13), more than one 512-byte sector, so reading
    // it to the end takes more than the first fill.
    must_run("with open('/big.py', 'w') as f:\n"
             "    f.write('print(\"start ran\")\\n')\n"
             "    for i in range(100):\n"
             "        f.write('x = %d\\n' % i)\n"
             "    f.write('print(\"end\")\\n')\n");
    // The run without faults shows that the file is complete, so the different result below can
    // come only from the injected fault.
    EXPECT_EQ(run_file("/big.py"), "start ran\nend\n");
    filesystem_flush();
    // The open and the first fill read a few sectors; fail everything after.
    sim::flash_inject_fault(nor, sim::FlashOp::read, 6, -1, -EIO);
    // 5 is EIO: the flash error reaches Python as an OSError, raised while the lexer is still
    // reading.
    EXPECT_EQ(run_file("/big.py"), "OSError (5,)");
}

TEST_F(VfsTest, AbsolutePathsAreNormalisedOnlyWithDotDot) {
    // A relative path is first joined to the current directory, where null counts as the root.
    // "/a/./b" stays as it is because it has no ".." segment, whereas "/a/./../b/./c" has one, so
    // its "." segments go too and "/b/c" is left. "..b" is an ordinary name, ".." at the root
    // stays there, and a trailing slash is kept.
    struct {
        const char *cwd;
        const char *path;
        const char *abs;
    } cases[] = {
        {nullptr, "x.py", "/x.py"},      {"/lib", "x.py", "/lib/x.py"},   {"/lib/", "x.py", "/lib/x.py"},
        {"/lib", "..", "/"},             {"/a/b", "../c", "/a/c"},        {nullptr, "/a/../b", "/b"},
        {nullptr, "/a/./b", "/a/./b"},   {nullptr, "/..", "/"},           {nullptr, "/a/b/../", "/a/"},
        {nullptr, "/a/./../b/./c", "/b/c"}, {nullptr, "/a/..b", "/a/..b"}, {nullptr, "/../../x", "/x"},
    };
    for (const auto &c : cases) {
        TV_STATE_ROOT(cwd_path) = const_cast<char *>(c.cwd);
        char *result = nullptr;
        EXPECT_FALSE(tv_test_raises([&] { result = common_hal_os_path_abspath(c.path); }));
        EXPECT_STREQ(result, c.abs) << c.cwd << " + " << c.path;
    }
    TV_STATE_ROOT(cwd_path) = nullptr;
}

TEST_F(VfsTest, LookupWalksMountsNewestFirstAndKeepsTheRootLast) {
    // 3 is the length of "/sd". None will do as the volume object, because the lookup has only to
    // match paths. The record is static because the mount list links to it directly.
    static tv_vfs_mount_t sd = {"/sd", 3, tv_const_none, nullptr};
    tv_vfs_insert_mount(&sd);
    TV_STATE_ROOT(vfs_cur) = nullptr;
    // A null mount stands for the drive's root record. "/sdx/a" shares the prefix "/sd" but not a
    // whole path segment, so it belongs to the drive. "/sd" itself becomes "/" inside its volume.
    // With no current volume, a relative path goes to the drive unchanged.
    struct {
        const char *path;
        const tv_vfs_mount_t *mount;
        const char *inside;
    } cases[] = {
        {"/sd/a.txt", &sd, "/a.txt"}, {"/sd", &sd, "/"},          {"/sdx/a", nullptr, "/sdx/a"},
        {"/a/b", nullptr, "/a/b"},    {"rel.txt", nullptr, "rel.txt"},
    };
    tv_vfs_mount_t *root = tv_vfs_root_mount();
    ASSERT_NE(root, nullptr);
    for (const auto &c : cases) {
        const char *inside = nullptr;
        tv_vfs_mount_t *m = tv_vfs_lookup_path(c.path, &inside);
        EXPECT_EQ(m, c.mount != nullptr ? c.mount : root) << c.path;
        EXPECT_STREQ(inside, c.inside) << c.path;
    }
    const char *inside = nullptr;
    // The bare root is no path inside a volume, so it gets its own marker, even though the drive
    // is mounted.
    EXPECT_EQ(tv_vfs_lookup_path("/", &inside), TV_VFS_LOOKUP_ROOT);
    TV_STATE_ROOT(vfs_mount_table) = &sd;
    // Inserting the record linked it to the drive's entry. Cutting that link leaves a table
    // without a root, in which "/other" has no volume.
    sd.next = nullptr;
    EXPECT_EQ(tv_vfs_lookup_path("/other", &inside), TV_VFS_LOOKUP_NONE);
    filesystem_install_mount_table();
}

TEST_F(VfsTest, TheDrivesOwnRecordCannotBeUnmounted) {
    // 22 is EINVAL. The same refusal is checked below through the C++ call, where the qstr is the
    // interned "/" (0x2f is its character code).
    EXPECT_EQ(run("import storage\ntry:\n    storage.umount('/')\nexcept OSError as e:\n    print(e.args)\n"), "(22,)\n");
    void *thrown = nullptr;
    ASSERT_TRUE(tv_test_raises([] { tv_vfs_umount(tv_obj_new_qstr(TV_QSTR__0x2f_)); }, &thrown));
    EXPECT_NE(tv_vfs_root_mount(), nullptr);
}

} // namespace

namespace {

TEST_F(VfsTest, RenameAtTheBareRootOrOutsideEveryVolumeNeverReachesAVolume) {
    // With the drive mounted every absolute path has a volume, so only the
    // bare root is refused; with an empty table nothing has one.
    EXPECT_EQ(run("import os\nfor a, b in (('/', '/x'), ('/code.py', '/')):\n    try:\n        os.rename(a, b)\n"
                  "    except OSError as e:\n        print(e.args)\n"),
              "(1,)\n(1,)\n");
    TV_STATE_ROOT(vfs_mount_table) = nullptr;
    TV_STATE_ROOT(vfs_cur) = nullptr;
    // Every rename now gives 19 (ENODEV), even where one path is the bare root, which gave 1 with
    // the drive mounted. Listing "/" is refused with 1 (EPERM), while statvfs still answers, with
    // zeros and a last field of 96.
    EXPECT_EQ(run("import os\nfor a, b in (('/a', '/b'), ('/', '/b'), ('/a', '/'), ('a', 'b')):\n    try:\n"
                  "        os.rename(a, b)\n    except OSError as e:\n        print(e.args)\n"
                  "try:\n    os.listdir('/')\nexcept OSError as e:\n    print(e.args)\n"
                  "print(os.statvfs('/'))\n"),
              "(19,)\n(19,)\n(19,)\n(19,)\n(1,)\n(0, 0, 0, 0, 0, 0, 0, 0, 0, 96)\n");
    filesystem_install_mount_table();
}

TEST_F(VfsTest, EveryInstanceStartsAtTheDrivesRootWhateverTheLastOneDid) {
    EXPECT_EQ(run("import os\nos.chdir('/lib')\nopen('here.txt', 'w').close()\nprint(os.listdir())\n"),
              "['here.txt']\n");
    // What the next interpreter instance sees.
    TV_STATE_ROOT(cwd_path) = nullptr;
    filesystem_install_mount_table();
    // The seven characters read are print(" from the start of code.py, so the relative open worked
    // from the root. The file made in /lib is still there: just the current directory was
    // forgotten.
    EXPECT_EQ(run("import os\nprint(os.getcwd(), open('code.py').read(7), os.listdir('lib'))\n"),
              "/ print(\" ['here.txt']\n");
}

TEST_F(VfsTest, UnmountingHeapMountsLeavesTheDriveAsTheCurrentVolume) {
    // The script's disk has 128 blocks of 512 bytes, and op 4 of ioctl reports that count. All
    // entries may start as the same bytes object because a write replaces the entry and does not
    // change the object. Mounting it at both /sd and /lib gives the unmounting more than one
    // record to remove.
    std::string ramdisk =
        "import os, storage\n"
        "class D:\n"
        "    def __init__(self):\n"
        "        self.b = [bytes(512)] * 128\n"
        "    def readblocks(self, n, buf):\n"
        "        buf[0:512] = self.b[n]\n"
        "    def writeblocks(self, n, buf):\n"
        "        self.b[n] = buf[0:512]\n"
        "    def ioctl(self, op, arg):\n"
        "        return 128 if op == 4 else None\n"
        "d = D()\n"
        "storage.VfsFat.mkfs(d)\n"
        "storage.mount(storage.VfsFat(d), '/sd')\n"
        "storage.mount(storage.VfsFat(d), '/lib')\n"
        "os.chdir('/sd')\n"
        "print(os.listdir('/'), os.listdir())\n";
    // "sd" and "lib" are both directories on the drive and mount points, yet each is listed once.
    // The empty list is the new volume, current after chdir.
    EXPECT_EQ(run(ramdisk), "['.fseventsd', '.metadata_never_index', '.Trashes', '.Trash-1000', 'sd', "
                            "'settings.toml', 'code.py', 'lib'] []\n");
    EXPECT_EQ(tv_vfs_import_stat("/sd"), TV_IMPORT_STAT_DIR) << "a mount point is a directory";
    EXPECT_EQ(tv_vfs_import_stat("/sd/placeholder.txt"), TV_IMPORT_STAT_NO_EXIST) << "hidden by the mount";
    // Two links beyond the head mean three records: both heap mounts and the drive.
    ASSERT_NE(TV_STATE_ROOT(vfs_mount_table)->next->next, nullptr);
    EXPECT_FALSE(tv_test_raises([] { tv_vfs_umount_heap_mounts(); }));
    tv_vfs_mount_t *root = tv_vfs_root_mount();
    EXPECT_EQ(TV_STATE_ROOT(vfs_mount_table), root);
    EXPECT_EQ(root->next, nullptr);
    // The current volume was the one at /sd, so removing that mount must also move the current
    // volume back to the drive.
    EXPECT_EQ(TV_STATE_ROOT(vfs_cur), root);
    // The mount merely covered the drive's own /sd directory, so its file shows again.
    EXPECT_EQ(run("import os\nprint(os.listdir('/sd'))\n"), "['placeholder.txt']\n");
}

} // namespace

#include "extmod/vfs_fat.h"

namespace {

TEST(FatDates, FieldsWrittenByOtherSystemsAreClampedBeforeUse) {
    // The date packs years since 1980, month and day; the time packs hours, minutes and halved
    // seconds. In the first row 36 means 2016 and 17 means 34 seconds. In the fifth row hour 31,
    // minute 63 and seconds field 31 are clamped to 23:59:58.
    struct {
        WORD fdate, ftime;
        int64_t seconds;
    } cases[] = {
        {(36 << 9) | (9 << 5) | 1, (16 << 11) | (43 << 5) | 17, 1472748214}, // 2016-09-01 16:43:34
        {(0 << 9) | (1 << 5) | 1, 0, 315532800},                             // 1980-01-01
        {(0 << 9) | (0 << 5) | 0, 0, 315532800},                             // month 0, day 0
        {(0 << 9) | (15 << 5) | 31, 0, 315532800 + 365 * 86400},  // month 15 -> 1980-12-31 (a leap year)
        {(20 << 9) | (1 << 5) | 1, (31 << 11) | (63 << 5) | 31, 946684800 + 23 * 3600 + 59 * 60 + 58},
        {(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29, 4354819198}, // 2107-12-31 23:59:58
    };
    for (const auto &c : cases) {
        EXPECT_EQ(fat_timestamp_to_seconds(c.fdate, c.ftime), c.seconds) << c.fdate << " " << c.ftime;
    }
}

TEST(FatDates, OnlyYears1980To2107BecomeFatTimestamps) {
    WORD d = 0, t = 0;
    // 60215 seconds is 16:43:35. Halving 35 gives 17, which would read back as 34.
    EXPECT_TRUE(fat_days_to_timestamp(1472688000 / 86400, 60215, &d, &t));
    EXPECT_EQ(d, (36 << 9) | (9 << 5) | 1);
    EXPECT_EQ(t, (16 << 11) | (43 << 5) | 17) << "seconds are stored halved, rounded down";
    EXPECT_TRUE(fat_days_to_timestamp(315532800 / 86400, 0, &d, &t));
    // Day 3652 after 1970 is 1980-01-01 and is accepted; day 3651 is refused even at its last
    // second.
    EXPECT_FALSE(fat_days_to_timestamp(315532800 / 86400 - 1, 86399, &d, &t));
    EXPECT_TRUE(fat_days_to_timestamp(4354819198 / 86400, 86398, &d, &t));
    // 2107-12-31 is day 50402, the last that the seven-bit year can hold, so day 50403 is refused.
    EXPECT_FALSE(fat_days_to_timestamp(4354819198 / 86400 + 1, 0, &d, &t));
    EXPECT_FALSE(fat_days_to_timestamp(-1, 0, &d, &t));
}

TEST(FatErrno, EveryLibraryResultMapsToItsErrnoAndUnknownOnesToEio) {
    // The index is the library's result code, so the order must follow FRESULT. 20 and -1 lie just
    // outside the table and fall back to EIO.
    const int expected[20] = {0,      EIO,    EIO,    EBUSY,  ENOENT, ENOENT, EINVAL, EACCES, EEXIST, EINVAL,
                              EROFS,  ENODEV, ENODEV, ENODEV, EIO,    EIO,    EIO,    ENOMEM, EMFILE, EINVAL};
    for (int r = 0; r < 20; r++) {
        EXPECT_EQ(tv_fresult_to_errno(static_cast<FRESULT>(r)), expected[r]) << "result " << r;
    }
    EXPECT_EQ(tv_fresult_to_errno(static_cast<FRESULT>(20)), EIO);
    EXPECT_EQ(tv_fresult_to_errno(static_cast<FRESULT>(-1)), EIO);
}

} // namespace
