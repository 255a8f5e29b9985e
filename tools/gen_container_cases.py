#!/usr/bin/env python3
"""Writes tests/unit/container_cases.inc: container statements with the
results CPython gives, for the container tests.

    python3 tools/gen_container_cases.py > tests/unit/container_cases.inc

Each case is a few statements in the small language of
tests/unit/container_eval.h (one-letter variables, literals, calls, method
calls, subscription, slices, assignment, del, binary operators applied left
to right). The expected text is repr() of the last statement's value, or
"!TypeName" when CPython raises. Only behaviour the firmware shares with
CPython is listed: results whose order depends on hash slots are wrapped in
sorted(), and the places where the firmware differs on purpose (tuple steps,
slice assignment steps, printing of OrderedDict, range equality...) are
tested by hand.
"""
from collections import OrderedDict, deque


def neg(v):
    return -v


def odd(v):
    return v % 2 == 1


def bad3(v):
    if v == 3:
        raise ValueError()
    return v


CASES = [
    # list construction, printing and methods
    "list()", "list((1, 2, 3))", "list('abc')", "list(range(4))", "[]", "[1, 'a', None, True]",
    "x = [1, 2]; x.append(3); x", "x = [1, 2]; x.extend([3, 4]); x", "x = [1, 2]; x.extend((5,)); x",
    "x = [1, 2]; x.extend(x); x", "x = [1]; x.extend(range(3)); x", "x = [1, 2, 3]; x.clear(); x",
    "x = [1, 2]; y = x.copy(); y.append(3); x", "[1, 2, 1, 1].count(1)", "[1, 2].count(5)",
    "[5, 6, 7].index(7)", "[5, 6, 7, 6].index(6, 2)", "[5, 6, 7].index(5, 1)", "[5, 6, 7].index(6, 0, 1)",
    "[5, 6, 7].index(6, -2)", "[5, 6, 7].index(9)",
    "x = [1, 2, 3]; x.insert(0, 9); x", "x = [1, 2, 3]; x.insert(-1, 9); x", "x = [1, 2, 3]; x.insert(99, 9); x",
    "x = [1, 2, 3]; x.insert(-99, 9); x", "x = []; x.insert(5, 1); x",
    "x = [1, 2, 3]; x.pop()", "x = [1, 2, 3]; x.pop(0); x", "x = [1, 2, 3]; x.pop(-3)", "[1, 2, 3].pop(3)",
    "[].pop()", "[1].pop(-2)", "x = [1, 2, 1]; x.remove(1); x", "[1, 2].remove(3)",
    "x = [1, 2, 3, 4]; x.reverse(); x", "x = []; x.reverse(); x", "x = [1]; x.reverse(); x",
    "x = [3, 1, 2]; x.sort(); x", "x = [3, 1, 2]; x.sort(reverse=True); x", "x = [3, -4, 1]; x.sort(key=neg); x",
    "x = [3, -4, 1]; x.sort(key=neg, reverse=True); x", "x = ['b', 'c', 'a']; x.sort(); x",
    "x = [5, 3, 9, 1, 7, 2, 8, 0, 6, 4]; x.sort(); x", "x = [2, 2, 1, 1, 3, 3]; x.sort(); x",
    "x = [1, 'a']; x.sort()", "x = [1]; x.sort(); x", "[3, 1].sort(1)", "sorted([3, 1, 2], reverse=True)",
    "sorted((9, 8, 7))", "sorted('bca')", "sorted([4, 1, 3], key=neg)",
    # list operators
    "[1, 2] + [3]", "[1] + (2,)", "[1, 2] * 2", "2 * [1, 2]", "[1] * 0", "[1] * -3", "[] * 5", "[1] * True",
    "[1] * 'a'", "x = [1]; x += (2, 3); x", "x = [1]; x += 'ab'; x", "x = [1]; y = x; x += [2]; y",
    "x = [1, 2]; y = x; x *= 3; y", "x = [1, 2]; x *= 0; x", "x = [1]; x *= 'a'", "x = []; x *= 5; x",
    "[1, 2] < [1, 2, 3]", "[1, 2] == (1, 2)", "[1] < (1,)", "[1, 2] == [1, 2]", "[1, 2] != [1, 3]",
    "[1, 3] > [1, 2, 9]", "[1, 2] >= [1, 2]", "[1, 2] <= [1]", "[] < [0]", "[1, 'a'] < [1, 2]",
    "[1, 'a'] == [1, 2]", "2 in [1, 2]", "5 in [1, 2]", "5 not in [1, 2]", "len([1, 2, 3])", "not []",
    "hash([])",
    # list subscription and slices
    "[1, 2, 3][0]", "[1, 2, 3][-1]", "[1, 2, 3][3]", "[1, 2, 3][-4]", "[1, 2, 3]['a']", "[1, 2, 3][True]",
    "x = [0, 1, 2, 3, 4]; x[1:3]", "x = [0, 1, 2, 3, 4]; x[::2]", "x = [0, 1, 2, 3, 4]; x[::-1]",
    "x = [0, 1, 2, 3, 4]; x[::-2]", "x = [0, 1, 2, 3, 4]; x[3:0:-1]", "x = [0, 1, 2, 3, 4]; x[1:3:-1]",
    "x = [0, 1, 2, 3, 4]; x[-2:]", "x = [0, 1, 2, 3, 4]; x[:-2]", "x = [0, 1, 2, 3, 4]; x[10:]",
    "x = [0, 1, 2, 3, 4]; x[-10:2]", "x = [0, 1, 2, 3, 4]; x[4:1]", "x = [0, 1, 2, 3, 4]; x[1:100:3]",
    "x = [0, 1, 2, 3, 4]; x[-1:-10:-3]", "x = [0, 1, 2, 3, 4]; x[::0]", "x = [0, 1, 2, 3, 4]; x[:]",
    "x = [0, 1, 2, 3]; x[1:3] = [9]; x", "x = [0, 1, 2, 3]; x[1:1] = [7, 8]; x", "x = [0, 1, 2, 3]; x[:] = (); x",
    "x = [0, 1, 2, 3]; x[2:] = [5, 6, 7, 8, 9]; x", "x = [0, 1, 2, 3]; x[3:1] = [5]; x",
    "x = [0, 1, 2, 3]; x[-1:] = x; x", "x = [0, 1, 2, 3]; x[0:2] = 5",
    "x = [0, 1, 2, 3]; del x[1:]; x", "x = [0, 1, 2, 3]; del x[:2]; x", "x = [0, 1, 2, 3]; del x[0]; x",
    "x = [0, 1, 2, 3]; del x[-1]; x", "x = [0]; del x[1]", "x = [0, 1, 2]; x[1] = 7; x", "x = [0]; x[1] = 7",
    # tuples
    "tuple()", "tuple([1, 2])", "tuple('ab')", "tuple(range(3))", "(1,)", "(1, 2)", "()", "((1, 2), (3,))",
    "(1, 2) + (3,)", "(1,) + [2]", "(1, 2) * 2", "3 * (0,)", "(1,) * 0", "(1, 2) < (1, 3)", "(1, 2) < (1, 2)",
    "(1, 2) <= (1, 2)", "(2,) > (1, 9)", "(1, 2) == (1, 2)", "(1, 2) == [1, 2]", "(1,) < [1]", "(1, 2)[1]",
    "(1, 2)[-1]", "(1, 2)[2]", "(1, 2, 3)[1:]", "(1, 2, 3)[:-1]", "(1, 2, 3)[5:]", "(1, 2, 1).count(1)",
    "(1, 2, 1).index(1, 1)", "(1, 2).index(3)", "len((1, 2))", "not ()", "3 in (1, 2, 3)",
    "hash((1, 2)) == hash((1, 2))", "hash(([],))", "x = (1,); x[0] = 2", "x = (1, 2); x += (3,); x",
    "x = (1, 2); y = x; x += (3,); y",
    # range
    "list(range(5))", "list(range(2, 5))", "list(range(0, 10, 3))", "list(range(10, 0, -3))", "list(range(5, 0))",
    "list(range(0, -5, -1))", "len(range(10, 0, -3))", "len(range(0))", "len(range(5, 0))", "len(range(-5, 5, 2))",
    "range(0, 10, 3)[-1]", "range(10)[3]", "range(10)[10]", "range(10)[::2]", "range(10)[::-1]",
    "range(10)[2:8:3]", "range(0, 20, 2)[1:4]", "range(10)[-3:]", "range(5, 0, -1)[1:3]", "range(3)",
    "range(1, 3)", "range(1, 9, 2)", "range(3, 0, -1)", "range(1, 2, 0)", "range('a')", "range(5).start",
    "range(1, 5, 2).step", "range(1, 5).stop", "bool(range(0))", "bool(range(1))", "list(range(2147483645, 2147483647, 3))",
    "len(range(-2147483648, 2147483647))", "range(-2147483648, 2147483647)[-1]",
    "list(range(2147483646, 2147483642, -2))", "list(range(-2147483646, -2147483648, -1))", "list(range(-2147483647, -2147483648, -2))",
    # slice
    "slice(1, None, -1).indices(5)", "slice(None).indices(3)", "slice(0, 1, 0).indices(3)", "slice(5)",
    "slice(1, 2)", "slice(1, 2, 3)", "slice(-10, 10, 2).indices(4)", "slice(10, -10, -2).indices(4)",
    "slice(1, 2, 3).start", "slice(1, 2, 3).stop", "slice(1, 2, 3).step", "slice(7).start",
    "slice(None, None, -1).indices(0)", "slice(2, None).indices(1)",
    # iterators
    "list(enumerate('ab'))", "list(enumerate('ab', 5))", "list(enumerate('ab', start=5))", "list(enumerate([]))",
    "list(filter(None, [0, 1, '', 'x']))", "list(filter(odd, range(6)))", "list(filter(bad3, [1, 2, 3]))",
    "list(map(pow, [2, 3], [2, 2]))", "list(map(neg, (1, 2)))", "list(map(pow, [2, 3, 4], [1]))",
    "list(zip([1, 2, 3], 'ab'))", "list(zip())", "list(zip([1], [2], [3]))", "x = iter([1, 2, 3]); list(zip(x, 'ab')); list(x)",
    "list(reversed([1, 2, 3]))", "list(reversed((1, 2)))", "list(reversed(range(3)))", "list(reversed('abc'))",
    "list(reversed([]))", "reversed(5)", "map(neg)", "filter(neg)", "list(zip(1))",
    # dict
    "sorted(dict([(1, 2), (3, 4)]).items())", "dict([(1, 2, 3)])", "dict([[1, 2]])", "dict(a=1)", "x = dict({1: 2}, b=3); (x[1], x['b'], len(x))", "dict()",
    "{1: 2}[1]", "{1: 2}[3]", "x = {1: 2}; x[1] = 5; x", "x = {1: 2}; del x[1]; x", "x = {1: 2}; del x[2]",
    "{1: 2}.get(1)", "{1: 2}.get(3)", "{1: 2}.get(3, 9)", "x = {1: 2}; x.pop(1); x", "{1: 2}.pop(3)",
    "{1: 2}.pop(3, 4)", "x = {1: 2}; x.setdefault(3); sorted(x.items())", "x = {1: 2}; x.setdefault(1, 7); x",
    "x = {1: 2}; x.setdefault(3, 4)", "x = {}; x.update([(1, 2)], a=3); x['a'] + x[1]",
    "x = {1: 2}; x.update({2: 3}); sorted(x.items())", "x = {1: 2}; x.update(x); x", "x = {1: 2}; x.clear(); x",
    "x = {1: 2}; y = x.copy(); y[3] = 4; x", "sorted(dict.fromkeys([1, 2]).items())", "sorted(dict.fromkeys((1, 2), 0).items())",
    "{}.popitem()", "{1: 2}.popitem()", "{1: 2} == {1: 2}", "{1: 2} == {1: 3}", "{1: 2} == {2: 2}",
    "{1: 2} == [1]", "sorted(({1: 2} | {3: 4}).items())", "x = {1: 2}; x |= {1: 5}; x", "{1: 2} | [1]", "1 in {1: 2}",
    "2 in {1: 2}", "len({1: 2, 3: 4})", "not {}", "hash({})", "{}[[]]", "{1: 2}.keys()", "{1: 2}.values()",
    "{1: 2}.items()", "sorted(list({1: 2, 3: 4}))", "(1, 2) in {1: 2}.items()", "1 in {1: 2}.keys()",
    "2 in {1: 2}.values()", "len({1: 2}.items())", "hash({1: 2}.keys())", "list({1: 2}.values())",
    "OrderedDict(a=1, b=2) == OrderedDict(b=2, a=1)", "OrderedDict(a=1, b=2) == {'b': 2, 'a': 1}",
    "x = OrderedDict(a=1, b=2); x.move_to_end('a'); list(x)", "x = OrderedDict(a=1, b=2); x.move_to_end('b', False); list(x)",
    "x = OrderedDict(a=1, b=2, c=3); del x['a']; list(x.items())", "OrderedDict(a=1).move_to_end('z')",
    "OrderedDict(a=1, b=2).popitem()", "list(OrderedDict([(3, 1), (1, 2), (2, 3)]))",
    "x = OrderedDict(); x[5] = 1; x[1] = 2; x[5] = 3; list(x.items())",
    # set and frozenset
    "set()", "frozenset()", "frozenset({1})", "{1}", "sorted(set([3, 1, 3]))", "len({1, 1, 2})",
    "{1, 2} < {1, 2}", "{1} < {1, 2}", "{1, 2} <= {1, 2}", "{1, 2} > {1}", "{1} >= {2}", "{1, 2} == frozenset({1, 2})",
    "frozenset({1, 2}) == {2, 1}", "{1} == {2}", "{1} == [1]", "sorted({1, 2} | {3})", "sorted({1, 2} & {2, 3})",
    "sorted({1, 2} - {2})", "sorted({1, 2} ^ {2, 3})", "{1} | [2]", "x = {1}; x ^= {1}; x", "x = {1}; y = x; x |= {2}; sorted(y)",
    "x = {1, 2}; x &= {2}; x", "x = {1, 2}; x -= {1}; x", "x = frozenset({1}); y = x; x |= {2}; sorted(y)",
    "x = {1}; x.add(2); sorted(x)", "x = {1}; x.discard(5); x", "x = {1}; x.remove(5)", "x = {1}; x.remove(1); x",
    "set().pop()", "x = {7}; x.pop()", "sorted({1, 2, 3}.difference([1], (2,)))", "x = {1, 2}; x.difference(x)",
    "x = {1, 2}; x.difference_update([2]); x", "sorted({1, 2, 3}.intersection([3, 2, 9]))",
    "x = {1, 2}; x.intersection_update([2, 5]); x", "{1, 2}.isdisjoint([3])", "{1, 2}.isdisjoint([2])",
    "{1}.issubset([1, 2])", "{1, 3}.issubset([1, 2])", "{1, 2}.issuperset((1,))", "sorted({1}.union([2]))",
    "x = {1, 2}; x.symmetric_difference_update({2, 3}); sorted(x)", "x = {1}; x.update([2], [3]); sorted(x)",
    "x = {1}; x.clear(); x", "x = {1}; y = x.copy(); y.add(2); x", "2 in {1, 2}", "3 in frozenset()",
    "{1}.__contains__(1)", "hash(set())", "hash(frozenset({1, 2})) == hash(frozenset({2, 1}))", "{[]}",
    "frozenset([1]).add(2)", "sorted(frozenset({1, 2}) | {3})", "sorted(frozenset({1}).union({2}))",
    "set([1, 2]) - frozenset([1])", "frozenset([1, 2]) - set([1])", "{(1, 2)}",
    # deque
    "x = deque((), 2); x.append(1); x.append(2); x.append(3); list(x)", "x = deque((), 0); x.append(1); list(x)",
    "x = deque([1, 2, 3], 5); x.appendleft(0); list(x)", "x = deque([1, 2], 2); x.appendleft(0); list(x)",
    "x = deque([1, 2, 3], 5); x.pop()", "x = deque([1, 2, 3], 5); x.popleft()", "deque((), 3).pop()",
    "deque((), 3).popleft()", "x = deque([1, 2, 3], 3); x.extend([4, 5]); list(x)", "len(deque([1, 2], 4))",
    "x = deque([1, 2, 3], 3); x[0]", "x = deque([1, 2, 3], 3); x[-1]", "x = deque([1, 2, 3], 3); x[3]",
    "x = deque([1, 2, 3], 2); x[0] = 9; list(x)", "deque((), -1)", "bool(deque((), 1))",
    "x = deque((), 3); x.append(1); x.append(2); x.popleft(); x.append(3); x.append(4); x.append(5); list(x)",
]


def run(code):
    env = {"neg": neg, "odd": odd, "bad3": bad3, "OrderedDict": OrderedDict, "deque": deque}
    stmts = [s.strip() for s in code.split(";")]
    try:
        for s in stmts[:-1]:
            exec(s, env)
        last = stmts[-1]
        try:
            compile(last, "<case>", "eval")
        except SyntaxError:
            exec(last, env)
            return "None"
        return repr(eval(last, env))
    except Exception as e:  # the type only: messages are the firmware's own
        return "!" + type(e).__name__


def c_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def main():
    print("// Generated by tools/gen_container_cases.py from CPython 3.11; do not edit.")
    print("// Each case: statements, then repr() of the last value or \"!TypeName\".")
    print("static const ContainerCase CONTAINER_CASES[] = {")
    for code in CASES:
        print("    {%s, %s}," % (c_string(code), c_string(run(code))))
    print("};")


if __name__ == "__main__":
    main()
