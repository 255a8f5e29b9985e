// The lookup indexes of interned strings: the generated one over the
// read-only pools and the one on the collected heap over the runtime pools.
// Both must give exactly the numbers a plain scan of the pool chain gives,
// keep working across collections, vanish at reset, and interning must go
// on (by scanning) when the runtime index cannot be allocated.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "py/gc.h"
#include "py/malloc.h"
#include "py/qstr.h"
#include "py/state.h"
#include "tests/unit/obj_test_util.h"

namespace {

using QstrIndexTest = TvObjFixture;

qstr intern(const std::string &s) {
    return qstr_from_strn(s.data(), s.size());
}

// The pool chain searched entry by entry, newest pool first: the reference
// the indexed lookup must agree with.
qstr scan_pools(const std::string &s) {
    if (s.empty()) {
        return TV_QSTR_;
    }
    size_t hash = qstr_compute_hash((const byte *)s.data(), s.size());
    for (const qstr_pool_t *pool = TV_STATE_ROOT(last_pool); pool != nullptr; pool = pool->prev) {
        for (size_t i = 0; i < pool->len; i++) {
            if (pool->hashes[i] == hash && pool->lengths[i] == s.size() &&
                memcmp(pool->qstrs[i], s.data(), s.size()) == 0) {
                return pool->total_prev_len + i;
            }
        }
    }
    return TV_QSTRnull;
}

size_t runtime_names() {
    const qstr_pool_t *last = TV_STATE_ROOT(last_pool);
    return last->total_prev_len + last->len - TV_QSTRnumber_of;
}

TEST_F(QstrIndexTest, EveryBuildTimeNameIsFoundThroughTheReadOnlyIndex) {
    for (qstr q = 2; q < TV_QSTRnumber_of; q++) {
        size_t len;
        const byte *data = qstr_data(q, &len);
        ASSERT_EQ(qstr_find_strn((const char *)data, len), q) << qstr_str(q);
    }
    EXPECT_EQ(TV_STATE_ROOT(qstr_index), nullptr); // nothing was added
}

TEST_F(QstrIndexTest, LookupsGiveTheNumbersOfAPoolScan) {
    // Names that share hash bytes, lengths and prefixes with each other and
    // with build-time names, interned across many pools and index sizes.
    std::vector<std::string> names;
    for (int i = 0; i < 3000; i++) {
        names.push_back("n" + std::to_string(i));
        if (i % 7 == 0) {
            names.push_back("__init__" + std::to_string(i)); // a build-time prefix
        }
        if (i % 11 == 0) {
            names.push_back(std::string((size_t)(i % 200) + 1, 'q'));
        }
    }
    for (size_t i = 0; i < names.size(); i++) {
        qstr expected = scan_pools(names[i]);
        qstr got = intern(names[i]);
        if (expected != TV_QSTRnull) {
            ASSERT_EQ(got, expected) << names[i];
        } else {
            ASSERT_EQ(got, (qstr)TV_QSTRnumber_of + runtime_names() - 1) << names[i];
        }
    }
    ASSERT_NE(TV_STATE_ROOT(qstr_index), nullptr);
    // Present and absent texts, build-time names and their prefixes.
    std::vector<std::string> probes = names;
    for (int i = 0; i < 4000; i++) {
        probes.push_back("m" + std::to_string(i));
        probes.push_back("n" + std::to_string(i) + "x");
    }
    for (const char *s : {"__init__", "__ini", "self", "sel", "append", "appendx", "q", ""}) {
        probes.push_back(s);
    }
    for (const std::string &s : probes) {
        ASSERT_EQ(qstr_find_strn(s.data(), s.size()), scan_pools(s)) << s;
    }
}

TEST_F(QstrIndexTest, IndexAndNamesSurviveCollections) {
    std::vector<std::string> names;
    for (int i = 0; i < 600; i++) {
        names.push_back("kept_name_" + std::to_string(i));
        intern(names.back());
        if (i % 97 == 0) {
            tv_test_scrub_stack();
            gc_collect();
        }
    }
    tv_test_scrub_stack();
    gc_collect();
    const uint32_t *index = TV_STATE_ROOT(qstr_index);
    ASSERT_NE(index, nullptr);
    EXPECT_GT(gc_nbytes(index), 0u); // the block is still allocated
    // Reuse all freed memory, so that a lost index would be overwritten.
    for (int i = 0; i < 300; i++) {
        void *p = m_malloc_maybe(64);
        if (p != nullptr) {
            memset(p, 0xff, 64);
        }
    }
    for (size_t i = 0; i < names.size(); i++) {
        ASSERT_EQ(qstr_find_strn(names[i].data(), names[i].size()), (qstr)TV_QSTRnumber_of + i);
    }
    EXPECT_EQ(qstr_find_strn("kept_name_600", 13), TV_QSTRnull);
}

TEST_F(QstrIndexTest, ResetForgetsTheIndexWithThePools) {
    for (int i = 0; i < 100; i++) {
        intern("old_run_" + std::to_string(i));
    }
    ASSERT_NE(TV_STATE_ROOT(qstr_index), nullptr);
    qstr_reset();
    qstr_init();
    EXPECT_EQ(TV_STATE_ROOT(qstr_index), nullptr);
    EXPECT_EQ(qstr_find_strn("old_run_5", 9), TV_QSTRnull);
    EXPECT_EQ(intern("new_run"), (qstr)TV_QSTRnumber_of);
    EXPECT_EQ(qstr_find_strn("old_run_0", 9), TV_QSTRnull);
    EXPECT_EQ(qstr_find_strn("new_run", 7), (qstr)TV_QSTRnumber_of);
}

TEST_F(QstrIndexTest, AFailedIndexAllocationStillInterns) {
    // 24 short names fill the first index (32 slots, three quarters), and
    // their texts leave room in the 128-byte chunk; the first pool of 20 and
    // the second of 40 take names up to the 60th without a new pool. So the
    // 25th name needs memory only for a bigger index, and the heap has none.
    std::vector<std::string> names;
    for (int i = 0; i < 24; i++) {
        names.push_back("a" + std::to_string(10 + i));
        intern(names.back());
    }
    ASSERT_NE(TV_STATE_ROOT(qstr_index), nullptr);
    ASSERT_NE(TV_STATE_ROOT(qstr_last_chunk), nullptr);
    ASSERT_GE(TV_STATE_VM(qstr_last_alloc) - TV_STATE_VM(qstr_last_used), 8u);
    ASSERT_GT(tv_test_fill_heap(), 100u);
    names.push_back("a34");
    qstr got = 0;
    TvRaised r = tv_test_catch([&] { got = intern(names.back()); });
    ASSERT_FALSE(r.raised) << r.message;
    EXPECT_EQ(got, (qstr)TV_QSTRnumber_of + 24);
    EXPECT_EQ(TV_STATE_ROOT(qstr_index), nullptr); // the pools are scanned now
    for (size_t i = 0; i < names.size(); i++) {
        ASSERT_EQ(qstr_find_strn(names[i].data(), names[i].size()), (qstr)TV_QSTRnumber_of + i);
    }
    EXPECT_EQ(qstr_find_strn("a35", 3), TV_QSTRnull);
    EXPECT_EQ(qstr_find_strn("self", 4), (qstr)TV_QSTR_self);
    tv_test_release_heap();
    // With memory back, the index returns once the names have doubled, and
    // every number stays the same.
    for (int i = 25; i < 120; i++) {
        names.push_back("a" + std::to_string(10 + i));
        ASSERT_EQ(intern(names.back()), (qstr)TV_QSTRnumber_of + i);
    }
    EXPECT_NE(TV_STATE_ROOT(qstr_index), nullptr);
    for (size_t i = 0; i < names.size(); i++) {
        ASSERT_EQ(qstr_find_strn(names[i].data(), names[i].size()), (qstr)TV_QSTRnumber_of + i);
        ASSERT_EQ(intern(names[i]), (qstr)TV_QSTRnumber_of + i);
    }
}

} // namespace
