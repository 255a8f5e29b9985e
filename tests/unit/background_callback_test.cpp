// The background-callback queue: batching, re-queuing, nesting, and dropping
// the finished program's records on reset.
#include <gtest/gtest.h>

#include <string>

#include "supervisor/background_callback.h"
#include "py/gc.h"
#include "tests/unit/vm_fixture.h"

namespace {

std::string ran;

void note(void *data) { ran += static_cast<const char *>(data); }

class BackgroundQueue : public ::testing::Test {
protected:
    void SetUp() override {
        background_callback_run_all(); // whatever earlier tests left
        ran.clear();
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

// The queue against a real interpreter heap: records and data that live in
// it belong to the finished program.
class BackgroundQueueWithHeap : public TvVmFixture {
protected:
    void SetUp() override {
        TvVmFixture::SetUp();
        background_callback_run_all();
        ran.clear();
    }
};

TEST_F(BackgroundQueueWithHeap, ResetDropsRecordsOfTheInterpreterHeapAndKeepsTheRestInOrder) {
    // Records living in the heap, records whose data lives there, and plain
    // ones, interleaved.
    auto *heap_record = static_cast<background_callback_t *>(gc_alloc(sizeof(background_callback_t), 0));
    char *heap_data = static_cast<char *>(gc_alloc(16, GC_ALLOC_FLAG_DO_NOT_COLLECT));
    ASSERT_NE(heap_record, nullptr);
    ASSERT_NE(heap_data, nullptr);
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

// Data handed to a queued callback is kept alive by the queue alone until
// the callback has run; afterwards nothing holds it.
TV_NOINLINE void queue_heap_data(background_callback_t *cb) {
    char *data = static_cast<char *>(gc_alloc(16, GC_ALLOC_FLAG_DO_NOT_COLLECT));
    ASSERT_NE(data, nullptr);
    data[0] = 'd';
    data[1] = '\0';
    background_callback_add(cb, note, data);
}

TEST_F(BackgroundQueueWithHeap, CollectionKeepsTheDataOfQueuedRecordsAlive) {
    static background_callback_t cb; // outside the scanned stack
    cb = background_callback_t{};
    queue_heap_data(&cb);
    void *data = cb.data;
    cb.data = nullptr;                  // hide it while we look at the heap
    uintptr_t hidden = ~(uintptr_t)data; // kept only in a form the scan does not see
    data = nullptr;
    cb.data = (void *)~hidden;
    tv_test_scrub_stack();
    gc_collect();
    EXPECT_NE(gc_nbytes(cb.data), 0u) << "queued data was reclaimed";
    background_callback_run_all();
    EXPECT_EQ(ran, "d");
}

} // namespace
