// Tests of the parser: tables of sources and the trees they give (in the
// debug printer's compact form), constant folding done and deliberately not
// done, const() declarations, constant tuples, errno folding, the syntax
// error texts with their lines, memory exhaustion and deep nesting, and
// every shared benchmark program.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "py/gc.h"
#include "py/lexer.h"
#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/parse.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/vstr.h"
#include "tests/unit/vm_fixture.h"

namespace {

// The outcome of parsing a source as one line: the printed tree, or
// "Type: message @line" when parsing raised. Written into a static buffer
// from inside the protected region, so that nothing with a destructor is
// alive there.
char outcome_buf[1 << 16];

// Fills outcome_buf with the error form of an outcome. It is called after tv_test_raises has
// returned, with the object that was thrown, and replaces whatever the buffer held.
void format_exception(tv_obj_t exc) {
    vstr_t vstr;
    tv_print_t print;
    vstr_init_print(&vstr, 64, &print);
    tv_obj_print_helper(&print, exc, PRINT_EXC);
    size_t n = 0;
    size_t *values = nullptr;
    tv_obj_exception_get_traceback(exc, &n, &values);
    // Errors such as the MemoryError of a parser that cannot start have no traceback values. Their
    // text then ends with the message, and values must not be read.
    if (n >= 3) {
        tv_printf(&print, " @%d", (int)values[1]);
    }
    snprintf(outcome_buf, sizeof outcome_buf, "%.*s", (int)vstr.len, vstr.buf);
}

// A source held in memory that also records how often it was closed. It borrows text, which must
// stay valid until the parse is over, and goes by len, so a zero byte does not end the source.
struct counting_reader_t {
    const char *text;
    size_t len;
    size_t pos;
    // Has to be exactly 1 after a parse, whether that gave a tree or raised.
    int closes;
};

// The step through uint8_t keeps bytes from 0x80 up positive where char is signed: 0xE9 is
// delivered as 233 and not as a sign-extended value. At the end pos stays put, so reading again
// gives TV_READER_EOF again.
unichar counting_readbyte(void *data) {
    counting_reader_t *r = static_cast<counting_reader_t *>(data);
    return r->pos < r->len ? (unichar)(uint8_t)r->text[r->pos++] : TV_READER_EOF;
}

// There is nothing to release, so a second close does no harm by itself and simply shows up as a
// count of 2.
void counting_close(void *data) {
    static_cast<counting_reader_t *>(data)->closes++;
}

// Parses src with the given input kind; the reader counts its closes.
std::string parse_with(const char *src, size_t len, tv_parse_input_kind_t kind, counting_reader_t *rd) {
    // The buffer and all reader fields are set anew, so neither an earlier outcome nor an
    // uninitialised rd from the caller can affect this parse.
    outcome_buf[0] = 0;
    rd->text = src;
    rd->len = len;
    rd->pos = 0;
    rd->closes = 0;
    void *thrown = nullptr;
    bool raised = tv_test_raises(
        [&] {
            // rd is the data pointer handed to both callbacks, which is how the count of closes
            // gets back to the caller.
            tv_reader_t reader = {rd, counting_readbyte, counting_close};
            tv_lexer_t *lex = tv_lexer_new(qstr_from_str("<test>"), reader);
            // Nothing here closes lex afterwards: tv_parse has to do so on success and on error
            // alike, and parse_show() checks that through the count.
            tv_parse_tree_t tree = tv_parse(lex, kind);
            vstr_t vstr;
            tv_print_t print;
            vstr_init_print(&vstr, 64, &print);
            tv_parse_node_print(&print, tree.root);
            // The text has to be copied out before the vstr and the tree are released below.
            // Releasing both by hand also matters to ParseTreesAreFreedByClearing, which measures
            // the heap after many calls without collecting.
            snprintf(outcome_buf, sizeof outcome_buf, "%.*s", (int)vstr.len, vstr.buf);
            vstr_clear(&vstr);
            tv_parse_tree_clear(&tree);
        },
        &thrown);
    // thrown is meaningful only when raised is true. The exception replaces anything that had been
    // printed before the error.
    if (raised) {
        format_exception(tv_obj_from_ptr(thrown));
    }
    return outcome_buf;
}

// The usual way in for the tests: it parses src, gives back the outcome line and checks the
// closing of the reader on the way. The check is an EXPECT because a gtest ASSERT cannot be used
// in a function that returns a value.
std::string parse_show(const std::string &src, tv_parse_input_kind_t kind = TV_PARSE_FILE_INPUT) {
    counting_reader_t rd;
    std::string out = parse_with(src.c_str(), src.size(), kind, &rd);
    EXPECT_EQ(rd.closes, 1) << "the reader of " << src << " was not closed exactly once";
    return out;
}

// One row of a table: a source and the line that parse_show() must give for it, which is either a
// printed tree or an error with its line.
struct parse_case_t {
    const char *src;
    const char *tree;
};

using ParseTest = TvHeapFixture<256 * 1024>;

// Compares every row even after a mismatch, and names the source of each failing one. The rows are
// parsed one after another in the same heap, so a row also runs on what the earlier ones left
// there.
void check_cases(const parse_case_t *cases, size_t n, tv_parse_input_kind_t kind = TV_PARSE_FILE_INPUT) {
    for (size_t i = 0; i < n; i++) {
        EXPECT_EQ(parse_show(cases[i].src, kind), cases[i].tree) << "source: " << cases[i].src;
    }
}

// In the printed form "-" is an absent child, and a rule with a single child mostly gives way to
// that child. "#" marks a constant kept as an object: 0x7fffffff is past the small integers and
// gets one, 1000 does not. For strings length alone does not decide: 'NotImplementedError' prints
// bare while the shorter 'a much longer text' has the mark.
TEST_F(ParseTest, StatementsAndExpressionsGiveTheirCompactTrees) {
    // Some rows show rewriting as well as structure. Adjacent strings are joined, 0b101 + 0o17 +
    // 0xF is folded to 5 + 15 + 15 = 35, and f'{a}!' turns into a call of format on '{}!'.
    static const parse_case_t cases[] = {
        {"x = y\n", "expr_stmt(x y)"},
        {"x\n", "expr_stmt(x -)"},
        {"x = y\nz = w\n", "file_input_2(expr_stmt(x y) expr_stmt(z w))"},
        {"", "NEWLINE"},
        {"\n\nx\n", "file_input_2(NEWLINE expr_stmt(x -))"},
        {"a = b = c\n", "expr_stmt(a expr_stmt_assign_list(b c))"},
        {"x += 1\n", "expr_stmt(x expr_stmt_augassign(+= 1))"},
        {"x: int = 1\n", "expr_stmt(x annassign(int 1))"},
        {"a, b = c\n", "expr_stmt(testlist_star_expr(a b) c)"},
        {"x = a < b <= c\n", "expr_stmt(x comparison(a < b <= c))"},
        {"x = a not in b\n", "expr_stmt(x comparison(a comp_op_not_in() b))"},
        {"x = a is not b\n", "expr_stmt(x comparison(a comp_op_is(comp_op_is_not()) b))"},
        {"x = a + b * c\n", "expr_stmt(x arith_expr(a + term(b * c)))"},
        {"x = -a\n", "expr_stmt(x factor_2(- a))"},
        {"x = a ** b\n", "expr_stmt(x power(a b))"},
        {"x = a.b(c, d=1)[2]\n",
         "expr_stmt(x atom_expr_normal(a atom_expr_trailers(trailer_period(b) "
         "trailer_paren(arglist(c argument(d 1))) trailer_bracket(2))))"},
        {"x = a if b else c\n", "expr_stmt(x test_if_expr(a test_if_else(b c)))"},
        {"x = lambda a: a\n", "expr_stmt(x lambdef(a a -))"},
        {"x = [i for i in y]\n", "expr_stmt(x atom_bracket(testlist_comp(i comp_for(i y - -))))"},
        {"x = [y]\n", "expr_stmt(x atom_bracket(y))"},
        {"x = []\n", "expr_stmt(x atom_bracket(-))"},
        {"x = [1, 2, y]\n", "expr_stmt(x atom_bracket(testlist_comp(1 2 y)))"},
        {"x = {1: a, 2: b}\n",
         "expr_stmt(x atom_brace(dictorsetmaker(dictorsetmaker_item(1 a) "
         "dictorsetmaker_list(dictorsetmaker_item(2 b)))))"},
        {"del a, b\n", "del_stmt(exprlist(a b))"},
        {"pass\n", "pass_stmt()"},
        {"import a.b as c\n", "import_name(dotted_as_name(dotted_name(a b) c))"},
        {"from . import x\n", "import_from(. import_as_name(x -))"},
        {"from .. a import *\n", "import_from(import_from_2b(one_or_more_period_or_ellipsis(. .) a) *)"},
        {"global a, b\n", "global_stmt(name_list(a b))"},
        {"assert x, 'm'\n", "assert_stmt(x 'm')"},
        {"if a:\n    b\nelif c:\n    d\nelse:\n    e\n",
         "if_stmt(a expr_stmt(b -) if_stmt_elif(c expr_stmt(d -)) expr_stmt(e -))"},
        {"while a: pass\n", "while_stmt(a pass_stmt() -)"},
        {"for i in r:\n    break\n", "for_stmt(i r break_stmt() -)"},
        {"try:\n    a\nexcept E as e:\n    b\nfinally:\n    c\n",
         "try_stmt(expr_stmt(a -) try_stmt_except_and_more(try_stmt_except(try_stmt_as_name(E e) expr_stmt(b -)) "
         "- try_stmt_finally(expr_stmt(c -))))"},
        {"with a as b, c:\n    pass\n", "with_stmt(with_stmt_list(with_item(a b) c) pass_stmt())"},
        {"def f(a, b=1, *c, d, **e):\n    return a\n",
         "funcdef(f typedargslist(a typedargslist_name(b - 1) typedargslist_star(tfpdef(c -)) d "
         "typedargslist_dbl_star(e -)) - return_stmt(a) -)"},
        {"class C(B):\n    x = 1\n", "classdef(C B expr_stmt(x 1) -)"},
        {"@d\ndef f(): pass\n", "decorated(decorator(d -) funcdef(f - - pass_stmt() -))"},
        {"x = yield\n", "expr_stmt(x yield_expr(-))"},
        {"raise E from c\n", "raise_stmt(raise_stmt_arg(E c))"},
        {"x = a[1:2]\n", "expr_stmt(x atom_expr_normal(a trailer_bracket(subscript_2(1 subscript_3(2)))))"},
        {"x = (y := 3)\n", "expr_stmt(x namedexpr_test(y 3))"},
        {"x = ...\n", "expr_stmt(x ...)"},
        {"x = None\n", "expr_stmt(x None)"},
        {"x = 'a' 'b'\n", "expr_stmt(x 'ab')"},
        {"x = 'a much longer text'\n", "expr_stmt(x #'a much longer text')"},
        {"x = b'ab'\n", "expr_stmt(x #b'ab')"},
        {"x = 0x7fffffff\n", "expr_stmt(x #2147483647)"},
        {"x = 1_000\n", "expr_stmt(x 1000)"},
        {"x = 1.5\n", "expr_stmt(x #1.5)"},
        {"x = 'NotImplementedError'\n", "expr_stmt(x 'NotImplementedError')"},
        {"x = 0b101 + 0o17 + 0xF\n", "expr_stmt(x 35)"},
        {"x = 123456789012345678901234567890\n", "expr_stmt(x #123456789012345678901234567890)"},
        {"x = f'{a}!'\n", "expr_stmt(x atom_expr_normal('{}!' atom_expr_trailers(trailer_period(format) "
                          "trailer_paren(arglist(a)))))"},
    };
    check_cases(cases, TV_ARRAY_SIZE(cases));
}

// Parentheses around one expression leave no trace; the comma makes the tuple. If all items are
// constants the tuple becomes a single object, marked "#", and one name among them keeps the whole
// list as nodes. An empty pair alone stays atom_paren(-), yet it can still be an item of a
// constant tuple, as in ((), 2).
TEST_F(ParseTest, ParenthesesGiveTheExpressionOrATuple) {
    static const parse_case_t cases[] = {
        {"x = (1)\n", "expr_stmt(x 1)"},
        {"x = (y)\n", "expr_stmt(x y)"},
        {"x = (1,)\n", "expr_stmt(x #(1,))"},
        {"x = 1,\n", "expr_stmt(x #(1,))"},
        {"x = ()\n", "expr_stmt(x atom_paren(-))"},
        {"x = (1, 2, 3)\n", "expr_stmt(x #(1, 2, 3))"},
        {"x = (1, 'a', None, ...)\n", "expr_stmt(x #(1, 'a', None, Ellipsis))"},
        {"x = ((), 2)\n", "expr_stmt(x #((), 2))"},
        {"x = (y,)\n", "expr_stmt(x atom_paren(testlist_comp(y)))"},
        {"x = (1, y)\n", "expr_stmt(x atom_paren(testlist_comp(1 y)))"},
        {"x = (y, 1, 2)\n", "expr_stmt(x atom_paren(testlist_comp(y 1 2)))"},
        {"x = (i for i in y)\n", "expr_stmt(x atom_paren(testlist_comp(i comp_for(i y - -))))"},
        {"x = 1, 2\n", "expr_stmt(x #(1, 2))"},
        {"x = d[1, 2]\n", "expr_stmt(x atom_expr_normal(d trailer_bracket(#(1, 2))))"},
        {"def f():\n    return 1, 2\n", "funcdef(f - - return_stmt(#(1, 2)) -)"},
        {"x = ((((1))))\n", "expr_stmt(x 1)"},
    };
    check_cases(cases, TV_ARRAY_SIZE(cases));
}

// Folding has to follow precedence: in 6 ^ 3 & 5 the & goes first, giving 1, and 6 ^ 1 is 7. In
// +-~5 the innermost operator goes first: -6, then 6, then 6. The result may change its kind, as
// 0x3fffffff + 1 leaves the small integers and prints with "#". In a + 1 + 2 the 1 and 2 are not
// joined, since the expression means (a + 1) + 2.
TEST_F(ParseTest, ConstantExpressionsFoldAndTheRestStays) {
    static const parse_case_t cases[] = {
        // folded
        {"x = 2 + 3 * 4\n", "expr_stmt(x 14)"},
        {"x = 1 << 3 | 1\n", "expr_stmt(x 9)"},
        {"x = 6 ^ 3 & 5\n", "expr_stmt(x 7)"},
        {"x = 7 // 2 - 7 % 3\n", "expr_stmt(x 2)"},
        {"x = -5\n", "expr_stmt(x -5)"},
        {"x = +-~5\n", "expr_stmt(x 6)"},
        {"x = 2 ** 100\n", "expr_stmt(x #1267650600228229401496703205376)"},
        {"x = 2 ** 10\n", "expr_stmt(x 1024)"},
        {"x = 0x3fffffff + 1\n", "expr_stmt(x #1073741824)"},
        {"x = -0x40000000\n", "expr_stmt(x #-1073741824)"}, // negating an int object gives one
        {"x = 1j\n", "expr_stmt(x #1j)"},
        {"x = -1.5\n", "expr_stmt(x #-1.5)"},
        {"x = 7 / 2\n", "expr_stmt(x #3.5)"},
        {"x = (1 + 2) * 3\n", "expr_stmt(x 9)"},
        // not folded: raises at run time, a name in between, ~ of a float,
        // or a type that is no number
        {"x = 1 / 0\n", "expr_stmt(x term(1 / 0))"},
        {"x = 1 // 0\n", "expr_stmt(x term(1 // 0))"},
        {"x = 1 << -1\n", "expr_stmt(x shift_expr(1 << -1))"},
        {"x = a + 1 + 2\n", "expr_stmt(x arith_expr(a + 1 + 2))"},
        {"x = 1 + a\n", "expr_stmt(x arith_expr(1 + a))"},
        {"x = ~1.5\n", "expr_stmt(x factor_2(~ #1.5))"},
        {"x = 'a' * 2\n", "expr_stmt(x term('a' * 2))"},
        {"x = True + 1\n", "expr_stmt(x arith_expr(True + 1))"},
        {"x = 1 @ 2\n", "expr_stmt(x term(1 @ 2))"},
        {"x = 2 ** -1\n", "expr_stmt(x #0.5)"},
    };
    check_cases(cases, TV_ARRAY_SIZE(cases));
}

// Float arithmetic belongs to the float type; the parser folds 1.5 * 2
// exactly when the runtime computes it, and leaves it alone when the
// runtime raises.
TEST_F(ParseTest, FloatArithmeticFoldsExactlyWhenTheRuntimeComputesIt) {
    // The runtime is asked first, and its answer selects which of the two trees is expected below.
    tv_obj_t product = TV_OBJ_ABSENT;
    bool raises = tv_test_raises(
        [&] { product = tv_binary_op(TV_BINARY_OP_MULTIPLY, tv_obj_new_float(1.5f), tv_obj_new_small_int(2)); });
    EXPECT_EQ(parse_show("x = 1.5 * 2\n"), raises ? "expr_stmt(x term(#1.5 * 2))" : "expr_stmt(x #3.0)");
    // This compares the object words and not the numbers, so it relies on equal floats having the
    // same representation.
    EXPECT_TRUE(raises || product == tv_obj_new_float(3.0f));
}

// A constant that cannot be the result is dropped, as the 0 in a or 0 or b. The last operand
// stays, because a or 0 may yield it. A constant that decides the result cuts off what follows, so
// a and 0 and b loses b but keeps a, which still has to be evaluated. For the same reason x or
// True is not reduced to True.
TEST_F(ParseTest, LogicalOperatorsOnConstantsAreShortCircuited) {
    static const parse_case_t cases[] = {
        {"if x or True:\n    pass\n", "if_stmt(or_test(x True) pass_stmt() - -)"},
        {"x = False or y\n", "expr_stmt(x y)"},
        {"x = 0 or y\n", "expr_stmt(x y)"},
        {"x = 1 or y\n", "expr_stmt(x 1)"},
        {"x = a or 0 or b\n", "expr_stmt(x or_test(a b))"},
        {"x = a or 0\n", "expr_stmt(x or_test(a 0))"},
        {"x = True and y\n", "expr_stmt(x y)"},
        {"x = a and 0 and b\n", "expr_stmt(x and_test(a 0))"},
        {"x = '' and y\n", "expr_stmt(x '')"},
        {"x = () or y\n", "expr_stmt(x y)"},
        {"x = not False\n", "expr_stmt(x True)"},
        {"x = not 3\n", "expr_stmt(x False)"},
        {"x = not y\n", "expr_stmt(x not_test_2(y))"},
    };
    check_cases(cases, TV_ARRAY_SIZE(cases));
}

// A declaration takes effect only for the names after it, and one constant may use another: _B is
// 2 * 3 + 1 = 7. A leading underscore turns the declaration into pass_stmt(), while LIMIT keeps
// its assignment. Parameter names and attributes are never replaced. Calls of const that are not a
// plain assignment of one argument stay ordinary calls, and a non-constant argument is an error.
TEST_F(ParseTest, ConstDeclarationsAreSubstitutedAndPrivateOnesVanish) {
    static const parse_case_t cases[] = {
        {"_LIMIT = const(5)\nx = _LIMIT\n", "file_input_2(pass_stmt() expr_stmt(x 5))"},
        {"LIMIT = const(5)\nx = LIMIT\n", "file_input_2(expr_stmt(LIMIT 5) expr_stmt(x 5))"},
        {"_A = const(2)\n_B = const(_A * 3 + 1)\nx = _B\n", "file_input_2(pass_stmt() pass_stmt() expr_stmt(x 7))"},
        {"_BIG = const(1 << 40)\nx = _BIG\n", "file_input_2(pass_stmt() expr_stmt(x #1099511627776))"},
        {"x = _N\n_N = const(1)\n", "file_input_2(expr_stmt(x _N) pass_stmt())"},
        {"_N = const(1)\ndef f(_N): pass\n", "file_input_2(pass_stmt() funcdef(f _N - pass_stmt() -))"},
        {"_N = const(1)\nx = a._N\n", "file_input_2(pass_stmt() expr_stmt(x atom_expr_normal(a trailer_period(_N))))"},
        {"_N = const(1)\n_N = const(2)\n", "file_input_2(pass_stmt() expr_stmt(1 atom_expr_normal(const trailer_paren(2))))"},
        {"x = const(1, 2)\n", "expr_stmt(x atom_expr_normal(const trailer_paren(arglist(1 2))))"},
        {"x += const(1)\n", "expr_stmt(x expr_stmt_augassign(+= atom_expr_normal(const trailer_paren(1))))"},
        {"N = const(x)\n", "SyntaxError: not a constant @1"},
        {"a = 1\nN = const(a + 1)\n", "SyntaxError: not a constant @2"},
    };
    check_cases(cases, TV_ARRAY_SIZE(cases));
}

// The parser turns most names away from its const() table by a small
// filter: however many names are declared (a few, or enough to fill the
// filter), each declared one is still substituted and every other name,
// whichever filter bits it shares, stays a name.
TEST_F(ParseTest, EveryDeclaredConstIsFoundAmongManyOtherNames) {
    // The source and the expected tree are built side by side, so both must change together.
    for (int declared : {3, 40, 400}) {
        std::string src, expect = "file_input_2(";
        // Declares C0 = const(0), C1 = const(7), C2 = const(14) and so on. The names have no
        // leading underscore, so each assignment stays in the tree and has to be expected as well.
        for (int k = 0; k < declared; k++) {
            src += "C" + std::to_string(k) + " = const(" + std::to_string(k * 7) + ")\n";
            expect += std::string(k ? " " : "") + "expr_stmt(C" + std::to_string(k) + " " + std::to_string(k * 7) + ")";
        }
        // Uses each constant next to an undeclared name that differs only in case. For k = 5, "v5
        // = C5, c5" must give 35 for C5 and leave c5 a name. These lines follow all declarations,
        // so each lookup meets the full table.
        for (int k = 0; k < declared; k++) {
            std::string n = std::to_string(k);
            src += "v" + n + " = C" + n + ", c" + n + "\n";
            expect += " expr_stmt(v" + n + " testlist_star_expr(" + std::to_string(k * 7) + " c" + n + "))";
        }
        expect += ")";
        EXPECT_EQ(parse_show(src), expect) << declared << " names declared";
    }
}

// Folding needs the exact shape errno.NAME with a known name. A further attribute, another module
// or an unknown name leaves the expression as it was written, to be resolved at run time.
TEST_F(ParseTest, ErrnoNamesFoldAndUnknownOnesStay) {
    static const parse_case_t cases[] = {
        {"x = errno.ENOENT\n", "expr_stmt(x 2)"},
        {"x = errno.EAGAIN\n", "expr_stmt(x 11)"},
        {"x = errno.ENOTHING\n", "expr_stmt(x atom_expr_normal(errno trailer_period(ENOTHING)))"},
        {"x = errno.ENOENT.real\n",
         "expr_stmt(x atom_expr_normal(errno atom_expr_trailers(trailer_period(ENOENT) trailer_period(real))))"},
        {"x = os.ENOENT\n", "expr_stmt(x atom_expr_normal(os trailer_period(ENOENT)))"},
    };
    check_cases(cases, TV_ARRAY_SIZE(cases));
}

// A statement that is only a constant has no effect in a module and becomes pass_stmt(). Folding
// comes first, so 2 + 3 counts as one too. A lone name stays, since looking it up can raise.
TEST_F(ParseTest, LonelyConstantsVanishInModulesButNotAtThePrompt) {
    static const parse_case_t file_cases[] = {
        {"'''Only a docstring.'''\n", "pass_stmt()"},
        {"1\n", "pass_stmt()"},
        {"None\n", "pass_stmt()"},
        {"2 + 3\n", "pass_stmt()"},
        {"x\n", "expr_stmt(x -)"},
    };
    check_cases(file_cases, TV_ARRAY_SIZE(file_cases));
    // With single input the value of a lone constant is kept in the tree. The if statement ends
    // with an extra empty line, which closes a compound statement at the prompt.
    static const parse_case_t single_cases[] = {
        {"'''Only a docstring.'''\n", "expr_stmt(#'Only a docstring.' -)"},
        {"1\n", "expr_stmt(1 -)"},
        {"\n", "NEWLINE"},
        {"if x:\n    y\n\n", "if_stmt(x expr_stmt(y -) - -)"},
    };
    check_cases(single_cases, TV_ARRAY_SIZE(single_cases), TV_PARSE_SINGLE_INPUT);
    // Eval input takes an expression without a newline; it is folded in the same way, and an empty
    // eval_input_2() follows it.
    static const parse_case_t eval_cases[] = {
        {"1 + 2", "eval_input(3 eval_input_2())"},
        {"a, b", "eval_input(testlist(a b) eval_input_2())"},
    };
    check_cases(eval_cases, TV_ARRAY_SIZE(eval_cases), TV_PARSE_EVAL_INPUT);
}

TEST_F(ParseTest, BadSourcesRaiseTheExactErrorAtTheirLine) {
    static const parse_case_t cases[] = {
        {")\n", "SyntaxError: invalid syntax @1"},
        {"x = 1\ny = 2)\n", "SyntaxError: invalid syntax @2"},
        {"x = 1\n  y = 2\n", "IndentationError: unexpected indent @2"},
        {"  x = 1\n", "IndentationError: unexpected indent @1"},
        // The mismatch is reported with the NEWLINE token that ends line 2.
        {"if x:\n    a\n  b\n", "IndentationError: unindent doesn't match any outer indent level @2"},
        {"x = f'{a'\n", "SyntaxError: malformed f-string @1"},
        {"x = f'{a]}'\n", "SyntaxError: malformed f-string @1"},
        {"x = 0777\n", "SyntaxError: invalid syntax for integer with base 0 @1"},
        {"x = 1\ny = 1e\n", "SyntaxError: invalid syntax for number @2"},
        {"def f(:\n    pass\n", "SyntaxError: invalid syntax @1"},
        {"x = (1,\n", "SyntaxError: invalid syntax @2"},
        {"x = 1 +\n", "SyntaxError: invalid syntax @1"},
        {"for x in y\n    pass\n", "SyntaxError: invalid syntax @1"},
        {"if x:\npass\n", "SyntaxError: invalid syntax @2"},
        {"x = a <\n", "SyntaxError: invalid syntax @1"},
        {"import a,\n", "SyntaxError: invalid syntax @1"},
        {"x = 1 2\n", "SyntaxError: invalid syntax @1"},
        {"else:\n    pass\n", "SyntaxError: invalid syntax @1"},
        {"x = $\n", "SyntaxError: invalid syntax @1"},
        {"x = 'abc\n", "SyntaxError: invalid syntax @1"},
        {"N = const(x)\n", "SyntaxError: not a constant @1"},
        // There is no complex type yet: an imaginary literal is refused.
        {"x = 1\ny = 2\nz = 3 +* 4\n", "SyntaxError: invalid syntax @3"},
    };
    check_cases(cases, TV_ARRAY_SIZE(cases));
}

// Queries the compiler makes on nodes, checked on the trees of small
// sources: x = <expression> gives the expression as the second child.
TEST_F(ParseTest, ConstantQueriesAnswerForEveryKindOfNode) {
    // An expression and the four answers expected for it. A constant is either false or true,
    // never both; for anything else all four answers are false, because its value is not known
    // while parsing.
    struct query_case_t {
        const char *expr;
        bool is_const, is_false, is_true, is_number;
    };
    // True and False are constants but not numbers here, in line with True + 1 not being folded.
    // The empty tuple counts as a constant although it stays an atom_paren node.
    static const query_case_t cases[] = {
        {"0", true, true, false, true},
        {"7", true, false, true, true},
        {"''", true, true, false, false},
        {"'a'", true, false, true, false},
        {"None", true, true, false, false},
        {"False", true, true, false, false},
        {"True", true, false, true, false},
        {"...", true, false, true, false},
        {"()", true, true, false, false},
        {"1 << 40", true, false, true, true},
        {"2.5", true, false, true, true},
        {"(1, 2)", true, false, true, false},
        {"'a long string of text'", true, false, true, false},
        {"y", false, false, false, false},
        {"[]", false, false, false, false},
        {"-y", false, false, false, false},
    };
    for (const query_case_t &c : cases) {
        std::string src = std::string("x = ") + c.expr + "\n";
        // The lambda records its answers in these plain flags, which outlive the tree. They are
        // compared only after the protected region has ended.
        bool ok = false, is_const = false, is_false = false, is_true = false, is_number = false;
        bool raised = tv_test_raises([&] {
            tv_lexer_t *lex = tv_lexer_new_from_str_len(qstr_from_str("<test>"), src.data(), src.size(), 0);
            tv_parse_tree_t tree = tv_parse(lex, TV_PARSE_FILE_INPUT);
            tv_parse_node_t *nodes;
            // For an assignment, expr_stmt holds the target and the value, so the expression under
            // test is nodes[1]. Any other count leaves ok false, and the ASSERT_TRUE below reports
            // it.
            size_t n = tv_parse_node_extract_list(&tree.root, RULE_expr_stmt, &nodes);
            if (n == 2) {
                tv_parse_node_t pn = nodes[1];
                tv_obj_t num;
                is_const = tv_parse_node_is_const(pn);
                is_false = tv_parse_node_is_const_false(pn);
                is_true = tv_parse_node_is_const_true(pn);
                is_number = tv_parse_node_get_number_maybe(pn, &num);
                // Only a constant node can be turned into an object, so names and displays such as
                // [] are left out.
                if (is_const) {
                    // The object of a constant prints back as its source.
                    tv_obj_t o = tv_parse_node_convert_to_obj(pn);
                    vstr_t vstr;
                    tv_print_t print;
                    vstr_init_print(&vstr, 16, &print);
                    tv_obj_print_helper(&print, o, PRINT_REPR);
                    snprintf(outcome_buf, sizeof outcome_buf, "%.*s", (int)vstr.len, vstr.buf);
                    vstr_clear(&vstr);
                }
                ok = true;
            }
            tv_parse_tree_clear(&tree);
        });
        // Stops the test here, because after a raise the flags would still hold their initial
        // values and the comparisons below would mislead.
        ASSERT_FALSE(raised) << c.expr;
        ASSERT_TRUE(ok) << c.expr;
        EXPECT_EQ(is_const, c.is_const) << c.expr;
        EXPECT_EQ(is_false, c.is_false) << c.expr;
        EXPECT_EQ(is_true, c.is_true) << c.expr;
        EXPECT_EQ(is_number, c.is_number) << c.expr;
    }
}

// Callers can loop over the result without a special case for a missing or single node. A null
// node gives no items, and a node that is not a list of the asked rule gives itself as the one
// item.
TEST_F(ParseTest, ExtractingAListTreatsOneItemAndNoneUniformly) {
    tv_parse_node_t null_node = TV_PARSE_NODE_NULL;
    // Starts out pointing at a node, so the check for nullptr proves that the call really writes
    // to it.
    tv_parse_node_t *nodes = &null_node;
    EXPECT_EQ(tv_parse_node_extract_list(&null_node, RULE_testlist, &nodes), 0u);
    EXPECT_EQ(nodes, nullptr);
    tv_parse_node_t leaf = tv_parse_node_new_small_int(3);
    EXPECT_EQ(tv_parse_node_extract_list(&leaf, RULE_testlist, &nodes), 1u);
    // The result points at the caller's own variable and not at a copy, so it is valid only as
    // long as that variable is.
    EXPECT_EQ(nodes, &leaf);
    EXPECT_EQ(parse_show("a, b, c\n"), "expr_stmt(testlist_star_expr(a b c) -)");
}

// A heap small enough that the parse itself must collect: every constant
// the tree holds (long strings, big integers, tuples) has to survive.
using TightHeapParseTest = TvHeapFixture<48 * 1024>;

TEST_F(TightHeapParseTest, CollectionsDuringAParseKeepEveryConstantAlive) {
    // Without this the heap could grow, and the parse would get by without a collection.
    tv_test_outer_heap_largest = 0;
    std::string src, expect = "file_input_2(";
    // Writes three assignments a round, one for each kind of constant object: for i = 5 a long
    // string, the integer 15 followed by a row of zeros, and the tuple (5, 'x'). That makes 180
    // objects which only the unfinished tree refers to.
    for (int i = 0; i < 60; i++) {
        std::string n = std::to_string(i);
        src += "s" + n + " = 'the text of line number " + n + "'\n";
        src += "b" + n + " = 1" + n + "000000000000000000000\n";
        src += "t" + n + " = (" + n + ", 'x')\n";
        expect += std::string(i ? " " : "") + "expr_stmt(s" + n + " #'the text of line number " + n + "') ";
        expect += "expr_stmt(b" + n + " #1" + n + "000000000000000000000) ";
        expect += "expr_stmt(t" + n + " #(" + n + ", 'x'))";
    }
    expect += ")";
    for (int round = 0; round < 3; round++) {
        // Fill the heap with garbage, so that the parse can only go on by
        // collecting it.
        gc_info_t info;
        gc_info(&info);
        // The blocks are not stored anywhere, so they are garbage at once. The loop ends with at
        // most 2048 bytes free.
        while (info.free > 2048) {
            m_malloc_maybe(256);
            gc_info(&info);
        }
        EXPECT_EQ(parse_show(src), expect) << "round " << round;
    }
}

TEST_F(ParseTest, ParseTreesAreFreedByClearing) {
    gc_info_t before, after;
    // The baseline is taken after a collection. If old garbage were counted in it, a collection
    // during the loop could lower the later figure and hide memory that was not given back.
    tv_test_scrub_stack();
    gc_collect();
    gc_info(&before);
    // Repeating the parse makes a small loss visible: a single 32-byte block lost each time would
    // add up to 1600 bytes, more than the 1024 allowed below.
    for (int round = 0; round < 50; round++) {
        EXPECT_EQ(parse_show("def f(a, b):\n    return [a + b, a * b, (a, b)]\n"),
                  "funcdef(f typedargslist(a b) - return_stmt(atom_bracket(testlist_comp(arith_expr(a + b) "
                  "term(a * b) atom_paren(testlist_comp(a b))))) -)");
    }
    gc_info(&after);
    // Everything a parse takes is given back explicitly, without a collection.
    EXPECT_LE(after.used, before.used + 1024);
}

// ---- Memory and depth ----

using SmallHeapParseTest = TvHeapFixture<16 * 1024>;

// Here the parser fails before it has read a token, and it must still close the lexer it was
// given.
TEST_F(SmallHeapParseTest, AParserThatCannotStartStillReleasesTheLexer) {
    tv_test_outer_heap_largest = 0; // the heap cannot grow
    // The steps of parse_with() are written out because the heap has to be filled between making
    // the lexer and calling tv_parse. The 6 is the length of the text including its newline.
    counting_reader_t rd = {"x = 1\n", 6, 0, 0};
    outcome_buf[0] = 0;
    void *thrown = nullptr;
    bool raised = tv_test_raises(
        [&] {
            tv_reader_t reader = {&rd, counting_readbyte, counting_close};
            // The lexer needs memory of its own, so it has to exist before the heap is filled.
            tv_lexer_t *lex = tv_lexer_new(qstr_from_str("<test>"), reader);
            // Fill the heap with a chain of blocks held from a local, so
            // that no collection can free them.
            void *volatile head = nullptr;
            // Takes blocks of one size until none is left, then halves the size to fill the
            // smaller gaps: 1024, 512 and so on down to 16. Even the smallest block has room for
            // the pointer stored in it.
            for (size_t size = 1024; size >= 16; size /= 2) {
                for (;;) {
                    void **p = static_cast<void **>(m_malloc_maybe(size));
                    if (p == nullptr) {
                        break;
                    }
                    // The first word of each block points to the block taken before it, so the
                    // whole chain is reachable from head alone.
                    p[0] = head;
                    head = p;
                }
            }
            tv_parse_tree_t tree = tv_parse(lex, TV_PARSE_FILE_INPUT);
            TV_UNUSED(tree);
        },
        &thrown);
    // Has to stop the test on failure, since thrown would otherwise be formatted without holding
    // an exception.
    ASSERT_TRUE(raised);
    format_exception(tv_obj_from_ptr(thrown));
    EXPECT_STREQ(outcome_buf, "MemoryError: Unable to init parser");
    // One close is expected even though the parse never got under way; a count of 0 would mean
    // that the reader leaked.
    EXPECT_EQ(rd.closes, 1);
}

// Builds n opening brackets, a 1 and n closing ones.
std::string nested(size_t n, char open, char close) {
    // For example, nested(2, '[', ']') gives "x = [[1]]" and a newline.
    return "x = " + std::string(n, open) + "1" + std::string(n, close) + "\n";
}

TEST_F(SmallHeapParseTest, ThousandsOfBracketsRunOutOfMemoryWithoutCrashing) {
    // The heap must stay at its size, or 5000 levels might fit after all.
    tv_test_outer_heap_largest = 0;
    static const char pairs[][2] = {{'(', ')'}, {'[', ']'}, {'{', '}'}};
    for (const auto &p : pairs) {
        std::string src = nested(5000, p[0], p[1]);
        std::string out = parse_show(src);
        // Compares just the first 12 characters, the type and its colon, because the rest of the
        // message depends on which allocation fails first. parse_show() also checks that the
        // reader was closed after this kind of failure.
        EXPECT_EQ(out.substr(0, 12), "MemoryError:") << "brackets " << p[0] << ": " << out;
    }
}

// In a fresh heap of the same size, so that what the failed parses above
// left behind cannot decide it.
TEST_F(SmallHeapParseTest, AnUnbalancedFloodIsASyntaxErrorWhenMemorySuffices) {
    tv_test_outer_heap_largest = 0;
    EXPECT_EQ(parse_show("x = " + std::string(30, '(') + "\n"), "SyntaxError: invalid syntax @2");
}

using BigHeapParseTest = TvHeapFixture<4 * 1024 * 1024>;

// Parentheses are transparent, so 3000 pairs around 1 leave just the 1, while each pair of square
// brackets keeps a node of its own.
TEST_F(BigHeapParseTest, ThousandsOfBracketsParseWhenMemorySuffices) {
    EXPECT_EQ(parse_show(nested(3000, '(', ')')), "expr_stmt(x 1)");
    std::string lists = parse_show(nested(3000, '[', ']'));
    // The expected text has 12 + 3000 * 13 + 1 + 3000 + 1 = 42014 characters, which fits the 65536
    // bytes of outcome_buf. A much deeper nesting would be cut there and fail to match.
    std::string expect = "expr_stmt(x ";
    for (int i = 0; i < 3000; i++) {
        expect += "atom_bracket(";
    }
    expect += "1" + std::string(3000, ')') + ")";
    EXPECT_EQ(lists, expect);
}

// Printing goes down one level of calls for each level of the tree, so a deep tree has to end in
// an exception and not in an overrun of the C stack.
TEST_F(BigHeapParseTest, PrintingATreeDeeperThanTheCStackAllowsRaisesRecursionDepth) {
    std::string src = nested(3000, '[', ']');
    outcome_buf[0] = 0;
    // Spread over 3000 levels, 32 KB is less than 11 bytes a level, too little for any chain of
    // calls that follows the nesting.
    TV_STATE_THREAD(stack_limit) = 32 * 1024;
    void *thrown = nullptr;
    bool raised = tv_test_raises(
        [&] {
            tv_lexer_t *lex = tv_lexer_new_from_str_len(qstr_from_str("<test>"), src.data(), src.size(), 0);
            tv_parse_tree_t tree = tv_parse(lex, TV_PARSE_FILE_INPUT);
            vstr_t vstr;
            tv_print_t print;
            vstr_init_print(&vstr, 64, &print);
            tv_parse_node_print(&print, tree.root);
        },
        &thrown);
    // Lifted before the assertions, because a failing ASSERT returns at once and would leave the
    // low limit set.
    TV_STATE_THREAD(stack_limit) = 0;
    ASSERT_TRUE(raised);
    format_exception(tv_obj_from_ptr(thrown));
    EXPECT_STREQ(outcome_buf, "RuntimeError: maximum recursion depth exceeded");
}

// ---- The shared benchmark programs ----

TEST_F(BigHeapParseTest, EverySharedBenchmarkProgramParses) {
    std::string dir = FL_SHARED_BENCH_DIR;
    DIR *d = opendir(dir.c_str());
    // A missing folder skips the test, whereas a folder without programs fails it at the
    // ASSERT_FALSE below, so the test cannot pass without having parsed anything.
    if (d == nullptr) {
        GTEST_SKIP() << "no shared benchmark folder at " << dir;
    }
    std::vector<std::string> files;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        // The size test comes first to keep the subtraction from wrapping on short names, and it
        // also leaves out a file called just ".py".
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".py") == 0) {
            files.push_back(dir + "/" + name);
        }
    }
    closedir(d);
    ASSERT_FALSE(files.empty());
    for (const std::string &path : files) {
        // Binary mode hands the bytes to the lexer as they are in the file, with no translation of
        // line ends.
        FILE *f = fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr) << path;
        std::string text;
        char buf[4096];
        size_t n;
        // Appends the number of bytes actually read, so the last, shorter block and any zero bytes
        // are taken correctly.
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
            text.append(buf, n);
        }
        fclose(f);
        // A long tree is cut at the size of outcome_buf, which does no harm as it is not compared.
        // A raised error appears as "SomethingError: message" at the start of the text. The search
        // covers the whole text, though, so a program whose printed strings contain "Error:" would
        // be reported as failing too.
        std::string out = parse_show(text);
        EXPECT_TRUE(out.find("Error:") == std::string::npos) << path << ": " << out;
        EXPECT_FALSE(out.empty()) << path;
    }
}

} // namespace
