// The background-callback queue: batching, re-queuing, nesting, and dropping
// the finished program's records on reset.
#include <gtest/gtest.h>

#include <string>

#include "supervisor/background_callback.h"
#include "supervisor/shared/collector_interface.h"

// Stand-ins for the garbage collector, to be removed when the collector
// lands: a fake interpreter heap (a static array) and a record of marked roots.
namespace {
char fake_heap[4096];
std::string marked;
} // namespace

bool gc_ptr_on_heap(const void *ptr) {
    auto p = static_cast<const char *>(ptr);
    return p >= fake_heap && p < fake_heap + sizeof(fake_heap);
}

void gc_collect_root(void **ptrs, size_t len) {
    for (size_t i = 0; i < len; i++) {
        marked += static_cast<const char *>(ptrs[i]);
    }
}

namespace {

std::string ran;

void note(void *data) { ran += static_cast<const char *>(data); }

class BackgroundQueue : public ::testing::Test {
protected:
    void SetUp() override {
        background_callback_run_all(); // whatever earlier tests left
        ran.clear();
        marked.clear();
    }
};

TEST_F(BackgroundQueue, RunsEverythingQueuedOnceInOrder) {
    background_callback_t a{}, b{}, c{};
    background_callback_add(&a, note, const_cast<char *>("a"));
    background_callback_add(&b, note, const_cast<char *>("b"));
    background_callback_add(&c, note, const_cast<char *>("c"));
    EXPECT_TRUE(background_callback_pending());
    background_callback_run_all();
    EXPECT_EQ(ran, "abc");
    EXPECT_FALSE(background_callback_pending());
    background_callback_run_all();
    EXPECT_EQ(ran, "abc");
}

TEST_F(BackgroundQueue, RequeuingWhileQueuedHasNoEffect) {
    background_callback_t a{}, b{};
    background_callback_add(&a, note, const_cast<char *>("a"));
    background_callback_add(&b, note, const_cast<char *>("b"));
    background_callback_add(&a, note, const_cast<char *>("a"));
    background_callback_add(&b, note, const_cast<char *>("b"));
    background_callback_run_all();
    EXPECT_EQ(ran, "ab");
}

background_callback_t self_requeuer;
void requeue_self(void *data) {
    ran += "s";
    background_callback_add(&self_requeuer, requeue_self, data);
}

TEST_F(BackgroundQueue, ACallbackThatRequeuesItselfRunsOncePerRun) {
    self_requeuer = background_callback_t{};
    background_callback_add(&self_requeuer, requeue_self, nullptr);
    background_callback_run_all();
    EXPECT_EQ(ran, "s");
    background_callback_run_all();
    EXPECT_EQ(ran, "ss");
    background_callback_reset(); // not on the heap: kept
    background_callback_run_all();
    EXPECT_EQ(ran, "sss");
    self_requeuer.fun = nullptr; // a record without a function runs nothing
    background_callback_run_all();
    EXPECT_EQ(ran, "sss");
    EXPECT_FALSE(background_callback_pending());
}

background_callback_t nested_outer, nested_late;
void run_nested(void *) {
    ran += "o";
    background_callback_add(&nested_late, note, const_cast<char *>("l"));
    background_callback_run_all(); // nested: returns at once
    ran += "O";
}

TEST_F(BackgroundQueue, ANestedRunReturnsAtOnceAndLateWorkWaitsForTheNextRun) {
    nested_outer = background_callback_t{};
    nested_late = background_callback_t{};
    background_callback_t after{};
    background_callback_add(&nested_outer, run_nested, nullptr);
    background_callback_add(&after, note, const_cast<char *>("a"));
    background_callback_run_all();
    EXPECT_EQ(ran, "oOa");
    background_callback_run_all();
    EXPECT_EQ(ran, "oOal");
}

TEST_F(BackgroundQueue, ResetDropsRecordsOfTheInterpreterHeapAndKeepsTheRestInOrder) {
    // Records living in the fake heap, records whose data lives there, and
    // plain ones, interleaved.
    auto *heap_record = reinterpret_cast<background_callback_t *>(fake_heap);
    *heap_record = background_callback_t{};
    char *heap_data = fake_heap + 512;
    heap_data[0] = 'h';
    heap_data[1] = '\0';
    background_callback_t first{}, with_heap_data{}, middle{}, last{};
    background_callback_add(&first, note, const_cast<char *>("1"));
    background_callback_add(heap_record, note, const_cast<char *>("x"));
    background_callback_add(&with_heap_data, note, heap_data);
    background_callback_add(&middle, note, const_cast<char *>("2"));
    background_callback_add(&last, note, const_cast<char *>("3"));
    background_callback_reset();
    background_callback_run_all();
    EXPECT_EQ(ran, "123");
    // The kept records are whole again: they can be queued anew.
    background_callback_add(&middle, note, const_cast<char *>("2"));
    background_callback_run_all();
    EXPECT_EQ(ran, "1232");
}

TEST_F(BackgroundQueue, CollectionMarksTheDataOfQueuedRecords) {
    background_callback_t a{}, b{};
    background_callback_add(&a, note, const_cast<char *>("a"));
    background_callback_add(&b, note, const_cast<char *>("b"));
    background_callback_gc_collect();
    EXPECT_EQ(marked, "ab");
    background_callback_run_all();
    marked.clear();
    background_callback_gc_collect();
    EXPECT_EQ(marked, "");
}

} // namespace
