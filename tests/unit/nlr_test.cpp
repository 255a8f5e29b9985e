// Non-local return: nested handlers, jumps across C frames, volatile locals,
// the Python stack restored by a jump, and jump callbacks.
#include <vector>

#include "py/nlr.h"
#include "py/pystack.h"
#include "tests/unit/vm_fixture.h"

namespace {

// Calls itself until depth is 0 and jumps from there, so a start depth of 50 puts 51 of these
// frames between the throw and the handler. A negative depth returns without jumping.
TV_NOINLINE void throw_from_depth(int depth, void *value) {
    volatile char frame[64]; // give every level a real frame
    frame[0] = (char)depth;
    if (depth < 0) {
        return;
    }
    if (depth == 0) {
        nlr_jump(value);
    }
    throw_from_depth(depth - 1, value);
    // This store after the call keeps the recursion from becoming a tail call, which would fold
    // all the levels into one frame.
    frame[1] = frame[0];
}

std::vector<int> callback_log;

struct LoggedNode {
    nlr_jump_callback_node_t node; // first: the callback gets its address
    int id;
};

void log_callback(void *ctx) {
    // The cast works only while node is the first member, since ctx is the address given at
    // registration.
    callback_log.push_back(static_cast<LoggedNode *>(ctx)->id);
}

} // namespace

using NlrTest = TvVmFixture;

TEST_F(NlrTest, push_returns_zero_then_one_with_the_thrown_value) {
    int token = 0;
    nlr_buf_t nlr;
    // Changed between nlr_push and the jump. Without volatile, its value after control comes back
    // through nlr_push could not be relied on.
    volatile int passes = 0;
    if (nlr_push(&nlr) == 0) {
        passes = passes + 1;
        throw_from_depth(50, &token);
        FAIL() << "nlr_jump returned";
    } else {
        EXPECT_EQ(nlr.ret_val, &token);
    }
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(TV_STATE_ROOT(nlr_top), nullptr) << "the handler is unlinked by the jump";
}

TEST_F(NlrTest, normal_exit_pops_and_leaves_the_chain_as_before) {
    nlr_buf_t outer;
    ASSERT_EQ(nlr_push(&outer), 0);
    nlr_buf_t inner;
    if (nlr_push(&inner) == 0) {
        EXPECT_EQ(TV_STATE_ROOT(nlr_top), &inner);
        EXPECT_EQ(inner.prev, &outer);
        // Leaving the region normally does not unlink the handler. Without this pop nlr_top would
        // still point at inner after its scope ends.
        nlr_pop();
    }
    EXPECT_EQ(TV_STATE_ROOT(nlr_top), &outer);
    nlr_pop();
    EXPECT_EQ(TV_STATE_ROOT(nlr_top), nullptr);
}

TEST_F(NlrTest, nested_handlers_catch_innermost_first_and_rethrow_outwards) {
    int first = 1;
    int second = 2;
    volatile int stage = 0;
    nlr_buf_t outer;
    if (nlr_push(&outer) == 0) {
        nlr_buf_t inner;
        if (nlr_push(&inner) == 0) {
            stage = 1;
            throw_from_depth(3, &first);
        } else {
            EXPECT_EQ(inner.ret_val, &first);
            // The jump has already unlinked inner, so a throw from this branch lands in outer and
            // not here again.
            EXPECT_EQ(TV_STATE_ROOT(nlr_top), &outer);
            stage = 2;
            throw_from_depth(3, &second); // re-raise to the outer handler
        }
        FAIL() << "unreachable";
    } else {
        EXPECT_EQ(outer.ret_val, &second);
    }
    EXPECT_EQ(stage, 2) << "volatile locals keep values set inside the region";
    EXPECT_EQ(TV_STATE_ROOT(nlr_top), nullptr);
}

TEST_F(NlrTest, jump_releases_python_stack_frames_pushed_inside) {
    // Gives a nonzero baseline, so the test shows that the jump goes back to the level at the
    // handler and not to an empty stack.
    void *before = tv_pystack_alloc(16);
    size_t usage = tv_pystack_usage();
    EXPECT_TRUE(tv_test_raises([] {
        // Neither block is freed by hand; only the jump can bring the usage back.
        tv_pystack_alloc(64);
        tv_pystack_alloc(128);
        throw_from_depth(2, nullptr);
    }));
    EXPECT_EQ(tv_pystack_usage(), usage);
    tv_pystack_free(before);
}

TEST_F(NlrTest, jump_runs_callbacks_registered_inside_the_handler_innermost_first) {
    callback_log.clear();
    LoggedNode outside;
    outside.id = 0;
    // Registered before tv_test_raises sets its handler, so the jump must stop short of this node.
    nlr_push_jump_callback(&outside.node, log_callback);
    EXPECT_TRUE(tv_test_raises([] {
        LoggedNode a;
        a.id = 1;
        nlr_push_jump_callback(&a.node, log_callback);
        // The extra lambda puts b in a deeper frame than a, and the jump abandons both frames.
        [] {
            LoggedNode b;
            b.id = 2;
            nlr_push_jump_callback(&b.node, log_callback);
            throw_from_depth(2, nullptr);
        }();
    }));
    EXPECT_EQ(callback_log, (std::vector<int>{2, 1}));
    EXPECT_EQ(TV_STATE_ROOT(nlr_jump_callback_top), &outside.node) << "the outer callback stays registered";
    // Passing true also runs the callback, which adds 0 to the log.
    nlr_pop_jump_callback(true);
    EXPECT_EQ(callback_log, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(TV_STATE_ROOT(nlr_jump_callback_top), nullptr);
}

TEST_F(NlrTest, popping_a_callback_runs_it_only_when_asked) {
    callback_log.clear();
    LoggedNode a;
    a.id = 7;
    nlr_push_jump_callback(&a.node, log_callback);
    nlr_pop_jump_callback(false);
    EXPECT_TRUE(callback_log.empty());
    nlr_push_jump_callback(&a.node, log_callback);
    nlr_pop_jump_callback(true);
    // A single 7 shows that the first pop, with false, unlinked the node silently.
    EXPECT_EQ(callback_log, std::vector<int>{7});
}

TEST(NlrNoHandler, jump_without_handler_enters_safe_mode) {
    // No fixture here: the zeroed state leaves nlr_top null, so the jump finds no handler.
    memset(&tv_state_ctx, 0, sizeof(tv_state_ctx));
    EXPECT_DEATH(nlr_jump(nullptr), "safe mode requested: reason 7");
}
