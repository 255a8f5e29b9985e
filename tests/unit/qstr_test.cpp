// Interned strings: the fixed numbers of the static pool, the sorted main
// pool, runtime pools and chunks on the collected heap, and the limits.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "py/gc.h"
#include "py/malloc.h"
#include "py/qstr.h"
#include "tests/unit/obj_test_util.h"

namespace {

// Turns names into numbers and back, checking the hash, the two build-time pools, the runtime
// pools chained onto them and the heap memory that holds the texts. A name goes in through intern
// or qstr_from_str, its number is compared with TV_QSTRnumber_of plus a count, and qstr_str,
// qstr_len, qstr_hash and qstr_find_strn read it back. The fixture tests share the interpreter
// state behind TV_STATE_ROOT and TV_STATE_VM. Several count from TV_QSTRnumber_of, so they need to
// start with no runtime names.
class QstrTest : public TvObjFixture {
protected:
    // Takes the collector's own total, so equal values before and after some code show that it
    // left no new block on the collected heap.
    static size_t heap_used() {
        gc_info_t info;
        gc_info(&info);
        return info.used;
    }
};

// Hands over the length, so the text is not measured by its closing NUL as it is with
// qstr_from_str.
qstr intern(const std::string &s) {
    return qstr_from_strn(s.data(), s.size());
}

TEST(QstrHash, IsTheEightBitHashWithZeroReplacedByOne) {
    // The hash starts at 5381, multiplies by 33 and XORs in each byte, and keeps the low 8 bits.
    // The empty text gives 5381 & 0xff = 5. For "a", 5381 * 33 = 177573 has the low byte 165, and
    // 165 ^ 97 = 196.
    struct Case {
        const char *text;
        size_t hash;
    } cases[] = {{"", 5}, {"__name__", 226}, {"tovrik", 56}, {"a", 196}, {"hello world", 69}, {"__init__", 95}};
    for (const Case &c : cases) {
        EXPECT_EQ(qstr_compute_hash((const byte *)c.text, strlen(c.text)), c.hash) << c.text;
    }
    // Search for texts whose 8-bit hash is 0: they must hash to 1.
    int zeros = 0;
    for (unsigned i = 0; i < 5000; i++) {
        std::string s = "n" + std::to_string(i);
        uint32_t h = 5381;
        for (unsigned char c : s) {
            h = (h * 33) ^ c;
        }
        // Cutting to 8 bits at the end gives the same result as cutting after each step, because
        // neither the multiplication nor the XOR carries high bits downwards.
        if ((h & 0xff) == 0) {
            zeros++;
            EXPECT_EQ(qstr_compute_hash((const byte *)s.data(), s.size()), 1u) << s;
        }
    }
    // Without a single hit the search would pass while checking nothing.
    EXPECT_GT(zeros, 0);
}

// Number 0 is TV_QSTRnull, so the 217 static entries run from 0 to 216 and "__xor__" holds the
// last one. A name inserted in the middle would shift the numbers after it.
TEST_F(QstrTest, StaticPoolNumbersAreFixed) {
    struct Case {
        const char *text;
        qstr number;
    } cases[] = {{"", 1},           {"__dir__", 2},      {"\n", 3},        {" ", 4},
                 {"<module>", 7},   {"__call__", 9},     {"__name__", 23}, {"ArithmeticError", 30},
                 {"NoneType", 46},  {"abs", 57},         {"tovrik", 115},  {"utf-8", 161},
                 {"<setcomp>", 170}, {"__abs__", 171},   {"__xor__", 216}};
    for (const Case &c : cases) {
        EXPECT_EQ(qstr_from_str(c.text), c.number) << c.text;
        EXPECT_STREQ(qstr_str(c.number), c.text);
    }
    EXPECT_EQ(TV_QSTR___name__, 23);
    EXPECT_EQ(TV_QSTR_tovrik, 115);
    EXPECT_EQ(TV_QSTR_, 1);
    EXPECT_EQ(TV_QSTR__0x3c_module_0x3e_, 7);
    EXPECT_EQ(TV_QSTRnumber_of_static, 217);
    EXPECT_EQ(qstr_len(TV_QSTRnull), 0u);
    // The null entry and the empty string both have length 0. Hash 0 tells them apart, since the
    // hash function replaces a computed 0 by 1.
    EXPECT_EQ(qstr_hash(TV_QSTRnull), 0u);
    EXPECT_EQ(qstr_len(TV_QSTR_), 0u);
    EXPECT_EQ(qstr_hash(TV_QSTR_), 5u);
}

TEST_F(QstrTest, EveryBuildTimeNameFindsItselfWithoutAllocating) {
    size_t before = heap_used();
    // Starts at 1 because the null entry's stored hash of 0 does not match the hash of its empty
    // text, which is 5.
    for (qstr q = 1; q < TV_QSTRnumber_of; q++) {
        size_t len;
        const byte *data = qstr_data(q, &len);
        // Holds only if the text is closed by a NUL and has none inside.
        ASSERT_EQ(len, strlen((const char *)data)) << q;
        EXPECT_EQ(qstr_hash(q), qstr_compute_hash(data, len)) << q;
        EXPECT_EQ(qstr_find_strn((const char *)data, len), q) << qstr_str(q);
        EXPECT_EQ(qstr_from_strn((const char *)data, len), q) << qstr_str(q);
    }
    EXPECT_EQ(heap_used(), before);
    // The constant pool is still the newest one, so the lookups above opened no runtime pool.
    EXPECT_EQ(TV_STATE_ROOT(last_pool), &tv_qstr_const_pool);
}

TEST_F(QstrTest, MainPoolIsSortedAndFollowsTheStaticPool) {
    EXPECT_EQ(tv_qstr_const_pool.total_prev_len, 217u);
    EXPECT_EQ(tv_qstr_const_pool.is_sorted, 1u);
    EXPECT_EQ(tv_qstr_const_pool.prev, &tv_qstr_const_pool_static);
    EXPECT_EQ(tv_qstr_const_pool_static.len, 217u);
    EXPECT_EQ(tv_qstr_const_pool_static.is_sorted, 0u);
    EXPECT_EQ(tv_qstr_const_pool.alloc, 10u);
    // Numbers run on from pool to pool: the main pool's first entry is 217, its total_prev_len
    // plus index 0.
    EXPECT_EQ(TV_QSTRnumber_of, 217 + tv_qstr_const_pool.len);
    // Compares neighbours with a strict less-than, so a duplicate fails just as a misplaced entry
    // does. An empty pool runs no round.
    for (size_t i = 1; i < tv_qstr_const_pool.len; i++) {
        EXPECT_LT(strcmp(tv_qstr_const_pool.qstrs[i - 1], tv_qstr_const_pool.qstrs[i]), 0) << i;
    }
}

TEST_F(QstrTest, FirstRuntimeNameGetsTheNumberAfterTheBuildTimePools) {
    qstr q = qstr_from_str("a_name_no_build_uses");
    EXPECT_EQ(q, (qstr)TV_QSTRnumber_of);
    EXPECT_EQ(qstr_from_str("a_name_no_build_uses"), q);
    EXPECT_EQ(qstr_find_strn("a_name_no_build_uses", 20), q);
    EXPECT_STREQ(qstr_str(q), "a_name_no_build_uses");
    EXPECT_EQ(qstr_len(q), 20u);
    EXPECT_EQ(qstr_hash(q), qstr_compute_hash((const byte *)"a_name_no_build_uses", 20));
    EXPECT_EQ(qstr_from_str(""), 1u); // with a runtime pool present
}

TEST_F(QstrTest, PoolsDoubleFromTwentyEntries) {
    std::vector<qstr> got;
    // 61 names are just enough: 20 fill the first runtime pool, 40 the second, and the last one
    // opens the third.
    for (int i = 0; i < 20 + 40 + 1; i++) {
        got.push_back(intern("runtime_" + std::to_string(i)));
    }
    for (int i = 0; i < (int)got.size(); i++) {
        EXPECT_EQ(got[i], (qstr)TV_QSTRnumber_of + i);
    }
    // The 21st name opened a pool of 40, the 61st one of 80.
    const qstr_pool_t *pool = TV_STATE_ROOT(last_pool);
    EXPECT_EQ(pool->alloc, 80u);
    // An entry's number is its pool's total_prev_len plus its index, so got[60], at index 0 of the
    // newest pool, is TV_QSTRnumber_of + 60.
    EXPECT_EQ(pool->total_prev_len, (size_t)TV_QSTRnumber_of + 60);
    ASSERT_NE(pool->prev, nullptr);
    EXPECT_EQ(pool->prev->alloc, 40u);
    EXPECT_EQ(pool->prev->total_prev_len, (size_t)TV_QSTRnumber_of + 20);
    EXPECT_EQ(pool->prev->prev->alloc, 20u);
    EXPECT_EQ(pool->prev->prev->prev, &tv_qstr_const_pool);
}

TEST_F(QstrTest, LengthLimitIs255Bytes) {
    std::string ok(255, 'x');
    qstr q = intern(ok);
    EXPECT_EQ(qstr_len(q), 255u);
    EXPECT_EQ(std::string(qstr_str(q)), ok);

    std::string too_long(256, 'y');
    // Read after the 255-byte name went in, so last_pool is a runtime pool here and a half-done
    // insertion would show in its len or in the used count.
    qstr before_pool_len = TV_STATE_ROOT(last_pool)->len;
    size_t before_used = TV_STATE_VM(qstr_last_used);
    TvRaised r = tv_test_catch([&] { intern(too_long); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.type, &tv_type_RuntimeError);
    EXPECT_EQ(r.message, "name too long");
    // Nothing changed.
    EXPECT_EQ(TV_STATE_ROOT(last_pool)->len, before_pool_len);
    EXPECT_EQ(TV_STATE_VM(qstr_last_used), before_used);
    // Looking up an overlong name does not raise; it is simply not found.
    EXPECT_EQ(qstr_find_strn(too_long.data(), too_long.size()), TV_QSTRnull);
}

TEST_F(QstrTest, PrefixOfAPoolNameIsANewName) {
    // Prefixes of a static name and, when the main pool has names, of its
    // first, middle and last entries.
    std::vector<std::string> pool_names = {"__name__", "isinstance"};
    for (size_t i : {(size_t)0, tv_qstr_const_pool.len / 2, tv_qstr_const_pool.len - 1}) {
        // With an empty main pool, len - 1 wraps to the largest size_t; this test rejects it along
        // with the two zeros. With one entry, index 0 comes up three times, which is harmless.
        if (i < tv_qstr_const_pool.len) {
            pool_names.push_back(tv_qstr_const_pool.qstrs[i]);
        }
    }
    for (const std::string &name : pool_names) {
        // Cuts from one character up to all but one: "__name__" gives seven prefixes, from
        // "__name_" down to "_".
        for (size_t cut = 1; cut < name.size(); cut++) {
            std::string prefix = name.substr(0, name.size() - cut);
            // Must come before intern, which would add the prefix and make the lookup succeed.
            qstr found = qstr_find_strn(prefix.data(), prefix.size());
            qstr q = intern(prefix);
            EXPECT_STREQ(qstr_str(q), prefix.c_str());
            // A prefix may be a build-time name itself or have been interned in an earlier round;
            // then the existing number has to come back.
            if (found == TV_QSTRnull) {
                EXPECT_GE(q, (qstr)TV_QSTRnumber_of) << prefix;
            } else {
                EXPECT_EQ(q, found);
            }
        }
        // The full name still finds its build-time entry.
        EXPECT_LT(intern(name), (qstr)TV_QSTRnumber_of) << name;
    }
}

TEST_F(QstrTest, NumberingRestartsAfterReset) {
    qstr a = qstr_from_str("first_of_run");
    qstr b = qstr_from_str("second_of_run");
    EXPECT_EQ(a, (qstr)TV_QSTRnumber_of);
    EXPECT_EQ(b, (qstr)TV_QSTRnumber_of + 1);
    qstr_reset();
    qstr_init();
    EXPECT_EQ(qstr_find_strn("first_of_run", 12), TV_QSTRnull);
    // Interned first this time, the name gets the number first_of_run had, not its own earlier
    // one.
    EXPECT_EQ(qstr_from_str("second_of_run"), (qstr)TV_QSTRnumber_of);
}

TEST_F(QstrTest, ManyRuntimeNamesAcrossChunksSurviveCollections) {
    // Names of many lengths fill several chunks (grown in place or started
    // afresh) and many pools; collections in between must keep all of them,
    // since only the pool chain and the chunk being filled hold them.
    std::vector<std::string> names;
    for (int i = 0; i < 1500; i++) {
        // The number keeps the names distinct, while the tail varies from 0 to 89 letters. For i =
        // 13 it is 91 % 90 = 1 letter, giving "v13n".
        names.push_back("v" + std::to_string(i) + std::string((size_t)(i * 7) % 90, 'a' + i % 26));
    }
    for (size_t i = 0; i < names.size(); i++) {
        EXPECT_EQ(intern(names[i]), (qstr)TV_QSTRnumber_of + i);
        if (i % 300 == 299) {
            // Clears old pointers from the stack, which the collector scans; a leftover could keep
            // a chunk alive that the pools no longer reach.
            tv_test_scrub_stack();
            gc_collect();
        }
    }
    tv_test_scrub_stack();
    gc_collect();
    // Allocate over any freed memory so that lost texts would be overwritten.
    for (int i = 0; i < 200; i++) {
        void *p = m_malloc(64);
        memset(p, 0x5a, 64);
    }
    for (size_t i = 0; i < names.size(); i++) {
        qstr q = (qstr)TV_QSTRnumber_of + i;
        ASSERT_STREQ(qstr_str(q), names[i].c_str()) << i;
        ASSERT_EQ(qstr_len(q), names[i].size());
        ASSERT_EQ(qstr_find_strn(names[i].data(), names[i].size()), q);
    }
}

TEST_F(QstrTest, ExhaustedHeapRaisesMemoryErrorAndLeavesThePoolsSound) {
    std::vector<std::string> before;
    for (int i = 0; i < 25; i++) { // fills the first runtime pool, opens the second
        before.push_back("kept_" + std::to_string(i));
        intern(before.back());
    }
    ASSERT_GT(tv_test_fill_heap(), 1000u);
    // New names need chunk space and, every so often, a new pool: some or
    // all of them fail now, each with MemoryError and nothing broken.
    int failures = 0;
    // Advances only when a name gets in, because a failed one must not use up a number.
    qstr next_expected = TV_QSTRnumber_of + 25;
    for (int i = 0; i < 40; i++) {
        std::string name = "starved_" + std::to_string(i) + std::string(40, 'z');
        qstr got = 0;
        TvRaised r = tv_test_catch([&] { got = intern(name); });
        if (r.raised) {
            failures++;
            EXPECT_EQ(r.type, &tv_type_MemoryError);
            // rfind with position 0 matches only at the start of the message, which leaves the
            // byte count after it open.
            EXPECT_EQ(r.message.rfind("memory allocation failed, allocating ", 0), 0u) << r.message;
            EXPECT_EQ(qstr_find_strn(name.data(), name.size()), TV_QSTRnull);
        } else {
            EXPECT_EQ(got, next_expected++);
        }
    }
    EXPECT_GT(failures, 0);
    // The heap must have room again before the last intern below, which has to succeed.
    tv_test_release_heap();
    for (size_t i = 0; i < before.size(); i++) {
        EXPECT_EQ(qstr_find_strn(before[i].data(), before[i].size()), (qstr)TV_QSTRnumber_of + i);
        EXPECT_STREQ(qstr_str(TV_QSTRnumber_of + i), before[i].c_str());
    }
    // Interning works again and numbering goes on without a gap.
    EXPECT_EQ(intern("after_the_famine"), next_expected);
}

// The character's hex code stands between underscores: the "-" of "utf-8" is 0x2d, hence
// utf_0x2d_8.
TEST(QstrNames, NonIdentifierCharactersAreSpelledInHex) {
    EXPECT_STREQ(qstr_str(TV_QSTR__0x0a_), "\n");
    EXPECT_STREQ(qstr_str(TV_QSTR__0x20_), " ");
    EXPECT_STREQ(qstr_str(TV_QSTR_utf_0x2d_8), "utf-8");
}

} // namespace
