#!/usr/bin/env python3
"""Tests of the message compressor tools/gen_errtext.py: how it reads message
literals out of C++ sources, that its codes stay within the record format,
and that every record decodes back to its text."""

import os
import random
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_errtext as g  # noqa: E402


def scan(src):
    return list(g.scan_text(src, 'test.cpp'))


class ScanningSources(unittest.TestCase):
    def test_literals_escapes_and_adjacent_parts(self):
        cases = [
            ('TV_ERROR_TEXT("plain")', b'plain'),
            ('TV_ERROR_TEXT( "two " "parts" )', b'two parts'),
            ('TV_ERROR_TEXT("a\\nb\\t\\"q\\"\\\\")', b'a\nb\t"q"\\'),
            ('TV_ERROR_TEXT("\\x41\\101\\u00e9")', b'AA\xc3\xa9'),
            ('TV_ERROR_TEXT("caf\xe9")', 'caf\xe9'.encode('utf-8')),
            ('TV_ERROR_TEXT(R"x(raw "text")x")', b'raw "text"'),
            ('TV_ERROR_TEXT("")', b''),
        ]
        for src, want in cases:
            with self.subTest(src=src):
                self.assertEqual(scan(src), [want])

    def test_comments_macro_parameters_and_char_literals_are_not_messages(self):
        src = '''
            // TV_ERROR_TEXT("in a line comment")
            /* TV_ERROR_TEXT("in a block comment") */
            #define RAISE(s) raise(TV_ERROR_TEXT(s))
            char q = '"'; int n = 1'000'000; const char *t = "TV_ERROR_TEXT(\\"in a string\\")";
            f(TV_ERROR_TEXT("real one"));
        '''
        self.assertEqual(scan(src), [b'real one'])

    def test_bad_messages_are_reported(self):
        with self.assertRaises(g.SourceError):
            scan('TV_ERROR_TEXT("%s")' % ('x' * 256))
        with self.assertRaises(g.SourceError):
            scan('TV_ERROR_TEXT("a\\0b")')
        self.assertEqual([len(m) for m in scan('TV_ERROR_TEXT("%s")' % ('x' * 255))], [255])


class CodesAndRecords(unittest.TestCase):
    def test_code_lengths_stay_between_2_and_13_bits(self):
        # Fibonacci weights would give a plain Huffman code 30 bits deep.
        fib = [1, 1]
        while len(fib) < 32:
            fib.append(fib[-1] + fib[-2])
        for freqs in ({i + 2: f for i, f in enumerate(fib)}, {65: 1000, 66: 1}, {65: 5}):
            with self.subTest(n=len(freqs)):
                lengths = g.code_lengths(freqs)
                self.assertEqual(set(lengths), set(freqs))
                self.assertTrue(all(2 <= L <= 13 for L in lengths.values()), lengths)
                self.assertLessEqual(sum(2.0 ** -L for L in lengths.values()), 1.0)

    def test_canonical_codes_follow_length_then_value(self):
        codes = g.canonical_codes({ord('e'): 4, 1: 4, 32: 3, ord('a'): 5, ord('d'): 5})
        self.assertEqual(codes, [(32, 3, 0b000), (1, 4, 0b0010), (ord('e'), 4, 0b0011),
                                 (ord('a'), 5, 0b01000), (ord('d'), 5, 0b01001)])

    def corpus(self):
        rnd = random.Random(7)
        words = ['index', 'out', 'of', 'range', 'object', "isn't", 'callable', 'argument',
                 'must', 'be', 'an', 'int', 'not', 'supported', '%q', '%d', 'the']
        msgs = {b'', b'%q index out of range', b'caf\xc3\xa9 \xe2\x86\x92 \xc2\xb0C', b'\x01ctl\x7f',
                b'bad setdefault argument'}
        for _ in range(200):
            msgs.add(' '.join(rnd.choice(words) for _ in range(rnd.randint(1, 12))).encode())
        return msgs

    def test_every_record_decodes_to_its_text_with_references_and_escapes(self):
        qstrs = {b'index': 92, b'range': 124, b'object': 117, b'callable': 67, b'setdefault': 142}
        texts = {n: t for t, n in qstrs.items()}
        msgs = self.corpus()
        tables, tokens = g.build(msgs, qstrs)
        self.assertEqual(len(tables.lengths), 13)
        self.assertEqual(tables.lengths[0], 0)
        self.assertEqual(len(tables.wlencount), 10)
        self.assertLessEqual(len(tables.alpha.words), g.MAX_WORDS)
        for m in msgs:
            rec = g.encode(m, tokens[m], tables)
            self.assertEqual(rec[0], len(m))
            self.assertEqual(g.decode(rec, tables, texts), m)
        # A name used once is cheaper as a reference than as its letters.
        self.assertIn(('q', 142), tokens[b'bad setdefault argument'])
        self.assertIn('e', [s[0] for s in tokens[b'\x01ctl\x7f']])
        used = {s[1] for m in msgs for s in tokens[m] if s[0] == 'w'}
        for w in tables.alpha.words:
            self.assertTrue(2 <= len(w) <= 11 and all(2 <= b < 128 for b in w), w)
            self.assertIn(tables.alpha.word_value[w], used, 'no message uses word %r' % w)

    def test_random_byte_texts_round_trip(self):
        # Any bytes but NUL, valid UTF-8 or not, with and without references.
        for seed in range(4):
            rnd = random.Random(seed)
            alphabet = [rnd.randrange(1, 256) for _ in range(rnd.randrange(1, 40))]
            msgs = {bytes(rnd.choice(alphabet) for _ in range(rnd.randrange(0, 256)))
                    for _ in range(60)}
            qstrs = {}
            if seed % 2:
                for n in rnd.sample(range(1024), 8):
                    qstrs.setdefault(bytes(rnd.choice(alphabet) for _ in range(rnd.randrange(2, 6))), n)
            texts = {n: t for t, n in qstrs.items()}
            extra = {bytes(rnd.randrange(1, 256) for _ in range(50))}
            tables, tokens = g.build(msgs, qstrs, extra=extra)
            for m in msgs | extra:
                with self.subTest(seed=seed, m=m):
                    self.assertEqual(g.decode(g.encode(m, tokens[m], tables), tables, texts), m)

    def test_extra_texts_leave_the_tables_alone_and_still_round_trip(self):
        firmware = {b'object is not callable', b'index out of range', b'bad argument'}
        extra = {b'Z\xc3\xa9 \xe2\x86\x92 qq', b'index out of range!', b''}
        plain, _ = g.build(firmware, {})
        tables, tokens = g.build(firmware, {}, extra=extra)
        self.assertEqual((tables.lengths, tables.values, tables.words),
                         (plain.lengths, plain.values, plain.words))
        for m in extra:
            self.assertEqual(g.decode(g.encode(m, tokens[m], tables), tables, {}), m)
        self.assertIn(('e', ord('Z')), tokens[b'Z\xc3\xa9 \xe2\x86\x92 qq'])

    def test_no_reference_beyond_interned_string_1023(self):
        msgs = {b'a message about frobnication', b'frobnication again'}
        tables, tokens = g.build(msgs, {})
        qstrs = g.load_qstrs(None)
        self.assertEqual(qstrs, {})
        with tempfile.NamedTemporaryFile('w', suffix='.txt', delete=False) as fh:
            fh.write('1023\tfrobnication\n1024\tmessage\n5\t*\n')
        try:
            qstrs = g.load_qstrs(fh.name)
        finally:
            os.unlink(fh.name)
        self.assertEqual(qstrs, {b'frobnication': 1023})


class Generating(unittest.TestCase):
    def test_a_source_that_is_not_utf8_is_named_in_the_error(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, 'py'))
            with open(os.path.join(root, 'py', 'latin1.cpp'), 'wb') as fh:
                fh.write(b'f(TV_ERROR_TEXT("caf\xe9"));\n')
            with self.assertRaisesRegex(g.SourceError, 'latin1.cpp'):
                g.scan_tree(root, ['py'], [])

    def test_outputs_change_only_with_the_messages(self):
        with tempfile.TemporaryDirectory() as root:
            src = os.path.join(root, 'py')
            os.makedirs(src)
            path = os.path.join(src, 'a.cpp')
            with open(path, 'w') as fh:
                fh.write('x(TV_ERROR_TEXT("first message")); y(TV_ERROR_TEXT("second one"));\n')
            out = os.path.join(root, 'genhdr')

            class Args:
                pass
            args = Args()
            args.root, args.out, args.qstrs, args.test_dirs, args.verbose = root, out, None, [], False
            args.dirs = ['py']
            self.assertEqual(g.generate(args), 0)
            index = os.path.join(out, 'errtext_index.h')
            with open(index) as fh:
                first = fh.read()
            self.assertEqual(first.count('ull,'), 3)  # two messages and the empty one
            self.assertNotIn('first message', first)
            os.utime(index, (1, 1))
            with open(path, 'a') as fh:
                fh.write('// an edit that changes no message\n')
            g.generate(args)
            self.assertEqual(os.stat(index).st_mtime, 1)
            with open(path, 'a') as fh:
                fh.write('z(TV_ERROR_TEXT("third"));\n')
            g.generate(args)
            with open(index) as fh:
                self.assertEqual(fh.read().count('ull,'), 4)


if __name__ == '__main__':
    unittest.main()
