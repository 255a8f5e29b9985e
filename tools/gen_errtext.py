#!/usr/bin/env python3
"""Build-time compressor of the firmware's message texts.

Scans the sources for TV_ERROR_TEXT("...") literals, builds one set of
decoding tables (canonical Huffman code over byte symbols, a dictionary of
frequent words, references to interned strings numbered below 1024) and
writes into the build directory:

  errtext_index.h      the hash-sorted index the TV_ERROR_TEXT macro searches
                       at compile time (hashes and record addresses, no text)
  errtext_data.cpp     the records of the firmware's messages and the tables
  errtext_test_data.cpp  test-only: records of messages used only by tests and
                       the plain text of every message, for round-trip tests

Every record is decoded again here with the same algorithm as the firmware's
decoder before anything is written, so a table or record that would decode
wrongly stops the build. Outputs are rewritten only when their content
changes, so an unrelated source edit does not rebuild every file.
"""

import argparse
import hashlib
import heapq
import os
import re
import sys

MAX_TEXT = 255            # the length byte of a record
MAX_CODE_BITS = 13        # codes are 2..13 bits long
MIN_WORD, MAX_WORD = 2, 11
MAX_WORDS = 127           # word symbols are 128..254
QSTR_REF_LIMIT = 1024     # a reference carries 10 bits
SYM_ESCAPE = 0            # followed by 8 bits: one raw byte of the text
SYM_QSTR = 1              # followed by 10 bits: an interned-string number

SOURCE_SUFFIXES = ('.cpp', '.h', '.c', '.hpp', '.inc', '.def')

# ---------------------------------------------------------------------------
# Scanning the sources

TOKEN_RE = re.compile(r'''
    (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<raw>R"(?P<delim>[^(\s\\]{0,16})\((?P<rawbody>.*?)\)(?P=delim)")
  | (?P<string>"(?:\\.|[^"\\\n])*")
  | (?P<char>'(?:\\.|[^'\\\n])*')
  | (?P<number>\.?[0-9](?:[eEpP][+-]|'[0-9a-zA-Z_]|[0-9a-zA-Z_.])*)
  | (?P<ident>[A-Za-z_][A-Za-z_0-9]*)
  | (?P<space>\s+)
  | (?P<other>.)
''', re.VERBOSE | re.DOTALL)

SIMPLE_ESCAPES = {
    'n': 10, 't': 9, 'r': 13, 'a': 7, 'b': 8, 'f': 12, 'v': 11,
    '\\': 92, "'": 39, '"': 34, '?': 63,
}


class SourceError(Exception):
    pass


def decode_literal(body, where):
    """Turns the inside of a C string literal into its bytes (UTF-8 source)."""
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != '\\':
            out += c.encode('utf-8')
            i += 1
            continue
        i += 1
        e = body[i]
        if e in SIMPLE_ESCAPES:
            out.append(SIMPLE_ESCAPES[e])
            i += 1
        elif e in '01234567':
            j = i
            while j < len(body) and j < i + 3 and body[j] in '01234567':
                j += 1
            out.append(int(body[i:j], 8) & 0xFF)
            i = j
        elif e == 'x':
            j = i + 1
            while j < len(body) and body[j] in '0123456789abcdefABCDEF':
                j += 1
            if j == i + 1:
                raise SourceError('%s: \\x without digits' % where)
            value = int(body[i + 1:j], 16)
            if value > 0xFF:
                raise SourceError('%s: \\x escape out of range' % where)
            out.append(value)
            i = j
        elif e in 'uU':
            n = 4 if e == 'u' else 8
            out += chr(int(body[i + 1:i + 1 + n], 16)).encode('utf-8')
            i += 1 + n
        else:
            raise SourceError('%s: unknown escape \\%s' % (where, e))
    return bytes(out)


def scan_text(text, where):
    """Yields the message literals of one source text."""
    tokens = []
    for m in TOKEN_RE.finditer(text):
        kind = m.lastgroup
        if kind in ('comment', 'space'):
            continue
        if kind == 'delim' or kind == 'rawbody':
            kind = 'raw'
        tokens.append((kind, m))
    for i, (kind, m) in enumerate(tokens):
        if kind != 'ident' or m.group() != 'TV_ERROR_TEXT':
            continue
        if i + 1 >= len(tokens) or tokens[i + 1][1].group() != '(':
            continue
        j = i + 2
        parts = []
        while j < len(tokens) and tokens[j][0] in ('string', 'raw'):
            tk, tm = tokens[j]
            line = text.count('\n', 0, tm.start()) + 1
            if tk == 'raw':
                parts.append(tm.group('rawbody').encode('utf-8'))
            else:
                parts.append(decode_literal(tm.group()[1:-1], '%s:%d' % (where, line)))
            j += 1
        if not parts or j >= len(tokens) or tokens[j][1].group() != ')':
            continue  # a macro parameter or an expression: not a message literal
        msg = b''.join(parts)
        line = text.count('\n', 0, m.start()) + 1
        if b'\0' in msg:
            raise SourceError('%s:%d: a message may not contain a NUL byte' % (where, line))
        if len(msg) > MAX_TEXT:
            raise SourceError('%s:%d: message of %d bytes, at most %d are possible'
                              % (where, line, len(msg), MAX_TEXT))
        yield msg


def scan_tree(root, dirs, extra_files):
    found = {}
    paths = []
    for d in dirs:
        top = os.path.join(root, d)
        if os.path.isfile(top):
            paths.append(top)
            continue
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames.sort()
            for f in sorted(filenames):
                if f.endswith(SOURCE_SUFFIXES):
                    paths.append(os.path.join(dirpath, f))
    paths += extra_files
    for p in paths:
        try:
            with open(p, encoding='utf-8') as fh:
                text = fh.read()
        except UnicodeDecodeError as e:
            raise SourceError('%s: not UTF-8 (%s)' % (os.path.relpath(p, root), e.reason))
        if 'TV_ERROR_TEXT' not in text:
            continue
        rel = os.path.relpath(p, root)
        for msg in scan_text(text, rel):
            found.setdefault(msg, rel)
    return found


# ---------------------------------------------------------------------------
# Interned strings available for references

def load_qstrs(path):
    """Reads `number<TAB>text` lines (text with C escapes) and keeps the
    references worth making: numbers below 1024, texts of at least 2 bytes."""
    qstrs = {}
    if not path:
        return qstrs
    with open(path, encoding='utf-8') as fh:
        for line in fh:
            line = line.rstrip('\n')
            if not line or line.startswith('#'):
                continue
            num, _, body = line.partition('\t')
            n = int(num)
            text = decode_literal(body, path)
            if n < QSTR_REF_LIMIT and len(text) >= 2 and text not in qstrs:
                qstrs[text] = n
    return qstrs


# ---------------------------------------------------------------------------
# Choosing the dictionary

def word_ok(w):
    return all(2 <= b <= 127 for b in w)


def choose_words(messages, qstrs, bits_per_char=5.0, bits_per_word=8.0, bits_per_ref=14.0):
    """Greedy choice of dictionary words: repeatedly takes the substring whose
    replacement saves the most bits (uses times the bits of its characters,
    less the bits of the word symbols and the bytes it adds to the table),
    then splits the texts at its uses so that later choices count only what
    is left. A text that an interned-string reference could carry saves only
    what the word symbol costs less than the reference. Substring counts are
    kept up to date piece by piece."""
    counts = {}

    def add_piece(p, sign):
        n = len(p)
        for length in range(MIN_WORD, min(MAX_WORD, n) + 1):
            for i in range(n - length + 1):
                w = p[i:i + length]
                counts[w] = counts.get(w, 0) + sign

    pieces = {}
    for m in messages:
        if m:
            pieces[m] = pieces.get(m, 0) + 1
    for p, k in pieces.items():
        for _ in range(k):
            add_piece(p, 1)

    words = []
    while len(words) < MAX_WORDS:
        best, best_score = None, 0.0
        for w, c in counts.items():
            if c < 2 or not word_ok(w):
                continue
            plain = len(w) * bits_per_char
            if w in qstrs:
                plain = min(plain, bits_per_ref)
            score = c * (plain - bits_per_word) - 8 * len(w)
            if score > best_score or (score == best_score and best is not None and w < best):
                best, best_score = w, score
        if best is None:
            break
        words.append(best)
        new_pieces = {}
        for p, k in pieces.items():
            if best in p:
                for _ in range(k):
                    add_piece(p, -1)
                for q in p.split(best):
                    if q:
                        new_pieces[q] = new_pieces.get(q, 0) + k
                        for _ in range(k):
                            add_piece(q, 1)
            else:
                new_pieces[p] = new_pieces.get(p, 0) + k
        pieces = new_pieces
        for w in [w for w, c in counts.items() if c <= 0]:
            del counts[w]
    return words


# ---------------------------------------------------------------------------
# Tokenising a message into symbols

class Alphabet:
    """The symbol values of one table set and how each text byte may be
    written: as a character symbol, as part of a word, as an interned-string
    reference, or (when nothing else can carry it) as an escaped raw byte."""

    def __init__(self, words, qstrs):
        self.words = sorted(words, key=lambda w: (len(w), w))
        self.word_value = {w: 128 + i for i, w in enumerate(self.words)}
        self.qstrs = qstrs
        self.max_word = max((len(w) for w in self.words), default=0)
        self.max_qstr = max((len(t) for t in qstrs), default=0)

    def char_value(self, text, i):
        """Symbol value and byte count of the character at text[i], or None
        when the character has no symbol of its own."""
        b = text[i]
        if 2 <= b <= 127:
            return b, 1
        if b in (0xC2, 0xC3) and i + 1 < len(text) and 0x80 <= text[i + 1] <= 0xBF:
            cp = ((b & 0x1F) << 6) | (text[i + 1] & 0x3F)
            if cp >= 128 + len(self.words):  # below that the value is a word
                return cp, 2
        return None


def tokenize(text, alpha, cost):
    """Cheapest sequence of symbols for one text (dynamic programming over
    byte positions). `cost` maps a symbol value to its bits; the reference
    and escape symbols carry their 10 and 8 extra bits in the tuples below.
    Returns a list of ('c', value) / ('w', value) / ('q', number) / ('e', byte)."""
    n = len(text)
    INF = float('inf')
    best = [INF] * (n + 1)
    choice = [None] * (n + 1)
    best[0] = 0.0
    for i in range(n):
        if best[i] == INF:
            continue
        base = best[i]
        cv = alpha.char_value(text, i)
        if cv is not None:
            v, k = cv
            c = base + cost(v)
            if c < best[i + k]:
                best[i + k], choice[i + k] = c, (i, ('c', v))
        c = base + cost(SYM_ESCAPE) + 8
        if c < best[i + 1]:
            best[i + 1], choice[i + 1] = c, (i, ('e', text[i]))
        for length in range(MIN_WORD, min(alpha.max_word, n - i) + 1):
            w = text[i:i + length]
            v = alpha.word_value.get(w)
            if v is not None:
                c = base + cost(v)
                if c < best[i + length]:
                    best[i + length], choice[i + length] = c, (i, ('w', v))
        for length in range(2, min(alpha.max_qstr, n - i) + 1):
            q = alpha.qstrs.get(text[i:i + length])
            if q is not None:
                c = base + cost(SYM_QSTR) + 10
                if c < best[i + length]:
                    best[i + length], choice[i + length] = c, (i, ('q', q))
    out = []
    pos = n
    while pos > 0:
        prev, sym = choice[pos]
        out.append(sym)
        pos = prev
    out.reverse()
    return out


def symbol_value(sym):
    kind, v = sym
    if kind == 'q':
        return SYM_QSTR
    if kind == 'e':
        return SYM_ESCAPE
    return v


# ---------------------------------------------------------------------------
# Code lengths

def code_lengths(freqs):
    """Length-limited Huffman code lengths (package-merge), at most 13 bits
    and never 1 bit. `freqs` maps a symbol key (an int, or the text of a
    word) to its count (> 0)."""
    syms = sorted(freqs, key=lambda k: (isinstance(k, bytes), k))
    if not syms:
        return {}
    if len(syms) == 1:
        return {syms[0]: 2}
    leaves = sorted(((freqs[s], i), (i,)) for i, s in enumerate(syms))
    packages = list(leaves)
    for _ in range(MAX_CODE_BITS - 1):
        merged = []
        for i in range(0, len(packages) - 1, 2):
            a, b = packages[i], packages[i + 1]
            merged.append(((a[0][0] + b[0][0], -1), a[1] + b[1]))
        packages = sorted(leaves + merged, key=lambda t: t[0][0])
    counts = [0] * len(syms)
    for weight, members in packages[:2 * len(syms) - 2]:
        for i in members:
            counts[i] += 1
    lengths = {}
    for i, s in enumerate(syms):
        lengths[s] = max(2, counts[i])  # the decoder never reads 1-bit codes
    return lengths


def canonical_codes(lengths):
    """(value, length, code) in code order: shorter codes first, within one
    length by increasing symbol value."""
    order = sorted(lengths, key=lambda s: (lengths[s], s))
    codes = []
    code = 0
    prev_len = 0
    for s in order:
        L = lengths[s]
        code <<= (L - prev_len)
        codes.append((s, L, code))
        code += 1
        prev_len = L
    return codes


# ---------------------------------------------------------------------------
# The whole compressor

class Tables:
    def __init__(self, alpha, codes):
        self.alpha = alpha
        self.codes = codes
        self.code_of = {s: (L, c) for s, L, c in codes}
        self.lengths = [0] * MAX_CODE_BITS
        for s, L, c in codes:
            self.lengths[L - 1] += 1
        self.values = [s for s, L, c in codes]
        self.words = b''.join(alpha.words)
        self.wlencount = [0] * (MAX_WORD - MIN_WORD + 1)
        for w in alpha.words:
            self.wlencount[len(w) - MIN_WORD] += 1


def build(messages, qstrs, extra=(), rounds=4):
    """Chooses words, then alternates tokenising every message at the current
    symbol costs and rebuilding the code from the resulting frequencies;
    words that no message uses any more leave the dictionary. The escape
    and reference symbols always get a code, so that the `extra` texts
    (the tests' own messages, which must not shape the firmware's tables)
    can be written with the symbols there are. Returns
    (tables, {text: symbols}) for the messages and the extra texts."""
    texts = sorted(messages)
    alpha = Alphabet(choose_words(texts, qstrs), qstrs)
    lengths = {}  # symbol key -> code length; words are keyed by their text

    def key(alpha, v):
        return alpha.words[v - 128] if 128 <= v < 128 + len(alpha.words) else v

    def cost_for(alpha, lengths, strict=False):
        def cost(v):
            L = lengths.get(key(alpha, v))
            if L is not None:
                return L
            if strict:
                return float('inf')  # no code: the symbol cannot be written
            if lengths:
                return 14.0
            return 4.0 if v == SYM_QSTR else 7.0
        return cost

    def count(tokens):
        freqs = {SYM_ESCAPE: 1}
        if qstrs:
            freqs[SYM_QSTR] = 1
        for t in texts:
            for sym in tokens[t]:
                k = key(alpha, symbol_value(sym))
                freqs[k] = freqs.get(k, 0) + 1
        return freqs

    for r in range(rounds):
        tokens = {t: tokenize(t, alpha, cost_for(alpha, lengths)) for t in texts}
        freqs = count(tokens)
        lengths = code_lengths(freqs)
        used = [w for w in alpha.words if w in freqs]
        if len(used) != len(alpha.words):
            alpha = Alphabet(used, qstrs)
    # Settle: the code is rebuilt from the final tokens, and words those no
    # longer use leave the table (a few tries; the tokens always match the
    # dictionary and the code that is kept).
    for tries in range(4):
        tokens = {t: tokenize(t, alpha, cost_for(alpha, lengths)) for t in texts}
        freqs = count(tokens)
        lengths = code_lengths(freqs)
        used = [w for w in alpha.words if w in freqs]
        if len(used) == len(alpha.words) or tries == 3:
            break
        alpha = Alphabet(used, qstrs)
    strict = cost_for(alpha, lengths, strict=True)
    for t in extra:
        if t not in tokens:
            tokens[t] = tokenize(t, alpha, strict)
    values = {(alpha.word_value[k] if isinstance(k, bytes) else k): L for k, L in lengths.items()}
    tables = Tables(alpha, canonical_codes(values))
    return tables, tokens


def encode(text, symbols, tables):
    bits = []

    def put(value, nbits):
        for k in range(nbits - 1, -1, -1):
            bits.append((value >> k) & 1)

    for sym in symbols:
        v = symbol_value(sym)
        L, c = tables.code_of[v]
        put(c, L)
        if sym[0] == 'q':
            put(sym[1], 10)
        elif sym[0] == 'e':
            put(sym[1], 8)
    out = bytearray([len(text)])
    for i in range(0, len(bits), 8):
        chunk = bits[i:i + 8]
        byte = 0
        for k, b in enumerate(chunk):
            byte |= b << (7 - k)
        out.append(byte)
    return bytes(out)


def decode(record, tables, qstr_text):
    """The firmware's decoder, step by step, to check every record."""
    want = record[0]
    pos, mask = 1, 0x80
    out = bytearray()

    def bit():
        nonlocal pos, mask
        b = 1 if record[pos] & mask else 0
        mask >>= 1
        if mask == 0:
            mask = 0x80
            pos += 1
        return b

    def append(v):
        if 128 <= v < 128 + len(tables.alpha.words):
            w = v - 128
            L, offset = MIN_WORD, 0
            for c in tables.wlencount:
                if w < c:
                    for b in tables.words[offset + w * L:offset + (w + 1) * L]:
                        append(b)
                    return
                w -= c
                offset += c * L
                L += 1
            raise AssertionError('word number out of range')
        out.extend(chr(v).encode('utf-8'))

    while len(out) < want:
        code = limit = base = k = 0
        while True:
            code = code * 2 + bit()
            k += 1
            if code < limit:
                break
            if k >= MAX_CODE_BITS:
                raise AssertionError('code longer than %d bits' % MAX_CODE_BITS)
            limit = limit * 2 + tables.lengths[k]
            base += tables.lengths[k]
        v = tables.values[base + code - limit]
        if v == SYM_QSTR:
            n = 0
            for _ in range(10):
                n = n * 2 + bit()
            out += qstr_text[n]
        elif v == SYM_ESCAPE:
            n = 0
            for _ in range(8):
                n = n * 2 + bit()
            out.append(n)
        else:
            append(v)
    if len(out) != want:
        raise AssertionError('decoded %d bytes, expected %d' % (len(out), want))
    return bytes(out)


def fnv1a64(data):
    h = 14695981039346656037
    for b in data:
        h ^= b
        h = (h * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return h


# ---------------------------------------------------------------------------
# Output

def c_bytes(data, indent='    ', per_line=16):
    if not data:
        return indent + '0'
    lines = []
    for i in range(0, len(data), per_line):
        lines.append(indent + ', '.join('0x%02x' % b for b in data[i:i + per_line]) + ',')
    return '\n'.join(lines)


def c_string(data):
    out = []
    for b in data:
        if b in (34, 92):
            out.append('\\' + chr(b))
        elif 32 <= b < 127 and b != 63:
            out.append(chr(b))
        else:
            out.append('\\%03o' % b)
    return '"' + ''.join(out) + '"'


def write_if_changed(path, content):
    try:
        with open(path, encoding='utf-8') as fh:
            if fh.read() == content:
                return
    except FileNotFoundError:
        pass
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as fh:
        fh.write(content)
    os.replace(tmp, path)


def generate(args):
    firmware = scan_tree(args.root, args.dirs, [])
    tests = scan_tree(args.root, args.test_dirs, []) if args.test_dirs else {}
    firmware.setdefault(b'', '(always present)')
    test_only = {m: w for m, w in tests.items() if m not in firmware}
    qstrs = load_qstrs(args.qstrs)
    qstr_text = {n: t for t, n in qstrs.items()}

    with open(os.path.abspath(__file__), 'rb') as fh:
        script = fh.read()
    digest = hashlib.sha256()
    digest.update(script)
    for m in sorted(firmware):
        digest.update(b'F' + m + b'\0')
    for m in sorted(test_only):
        digest.update(b'T' + m + b'\0')
    for t in sorted(qstrs):
        digest.update(b'Q%d:' % qstrs[t] + t + b'\0')
    digest = digest.hexdigest()
    outputs = [os.path.join(args.out, n) for n in
               ('errtext_index.h', 'errtext_data.cpp', 'errtext_test_data.cpp')]
    # The digest goes into the records' file, which changes with any input;
    # the index changes only with the set of messages.
    stamp = '// digest %s\n' % digest
    if all(os.path.exists(p) for p in outputs):
        with open(outputs[1], encoding='utf-8') as fh:
            if fh.readline() == stamp:
                return 0

    everything = set(firmware) | set(test_only)
    tables, tokens = build(firmware, qstrs, extra=test_only)
    records = {}
    for m in sorted(everything):
        rec = encode(m, tokens[m], tables)
        back = decode(rec, tables, qstr_text)
        if back != m:
            raise AssertionError('message %r decodes as %r' % (m, back))
        records[m] = rec

    by_hash = {}
    for m in everything:
        h = fnv1a64(m)
        if h in by_hash:
            raise SourceError('messages %r and %r have the same hash; reword one' % (m, by_hash[h]))
        by_hash[h] = m
    fw_sorted = sorted(firmware)
    names = {m: 'tv_errtext_r%d' % i for i, m in enumerate(fw_sorted)}
    for i, m in enumerate(sorted(test_only)):
        names[m] = 'tv_errtext_test_only_r%d' % i

    # errtext_index.h
    idx = ['// Generated by tools/gen_errtext.py: the compile-time index of the message\n',
           '// records, sorted by the FNV-1a hash of the plain text. Holds no text.\n',
           '#pragma once\n\n',
           '#define TV_ARRAY_SIZE_ERRTEXT_INDEX %du\n\n' % len(by_hash)]
    for m in fw_sorted:
        idx.append('extern const compressed_string %s;\n' % names[m])
    for m in sorted(test_only):
        idx.append('extern const compressed_string %s; // used only by tests\n' % names[m])
    idx.append('\ninline constexpr uint64_t tv_errtext_index_hashes[] = {\n')
    for h in sorted(by_hash):
        idx.append('    0x%016xull,\n' % h)
    idx.append('};\n\ninline constexpr tv_rom_error_text_t tv_errtext_index_records[] = {\n')
    for h in sorted(by_hash):
        idx.append('    &%s,\n' % names[by_hash[h]])
    idx.append('};\n')

    # errtext_data.cpp
    fw_text = sum(len(m) for m in fw_sorted)
    fw_rec = sum(len(records[m]) for m in fw_sorted)
    table_bytes = len(tables.lengths) + len(tables.values) + len(tables.words) + len(tables.wlencount)
    data = [stamp,
            '// Generated by tools/gen_errtext.py: the firmware\'s message records and the\n',
            '// shared decoding tables. %d messages, %d bytes of text in %d bytes of\n'
            % (len(fw_sorted), fw_text, fw_rec),
            '// records, %d bytes of tables (%d codes, %d words).\n'
            % (table_bytes, len(tables.values), len(tables.alpha.words)),
            '#include "py/errtext.h"\n\n']
    data.append('static constexpr uint8_t errtext_lengths[%d] = {\n%s\n};\n'
                % (MAX_CODE_BITS, c_bytes(tables.lengths)))
    data.append('static constexpr uint8_t errtext_values[%d] = {\n%s\n};\n'
                % (max(1, len(tables.values)), c_bytes(tables.values)))
    data.append('static constexpr uint8_t errtext_words[%d] = {\n%s\n};\n'
                % (max(1, len(tables.words)), c_bytes(tables.words)))
    data.append('static constexpr uint8_t errtext_wlencount[%d] = {\n%s\n};\n\n'
                % (len(tables.wlencount), c_bytes(tables.wlencount)))
    data.append('const tv_errtext_tables_t tv_errtext_tables = {errtext_lengths, errtext_values, '
                'errtext_words, errtext_wlencount};\n\n')
    for m in fw_sorted:
        rec = records[m]
        data.append('extern const compressed_string %s = {%d, {%s}};\n'
                    % (names[m], rec[0], ', '.join('0x%02x' % b for b in rec[1:])))

    # errtext_test_data.cpp
    td = ['// Generated by tools/gen_errtext.py for the tests only (never linked into\n',
          '// the firmware): records of the messages only tests use, and the plain\n',
          '// text of every message next to its record.\n',
          '#include "py/errtext.h"\n#include "tests/unit/errtext_test_data.h"\n\n']
    for m in sorted(test_only):
        rec = records[m]
        td.append('extern const compressed_string %s = {%d, {%s}};\n'
                  % (names[m], rec[0], ', '.join('0x%02x' % b for b in rec[1:])))
    td.append('\nconst tv_errtext_test_entry_t tv_errtext_test_entries[] = {\n')
    for m in sorted(everything):
        nq = sum(1 for s in tokens[m] if s[0] == 'q')
        ne = sum(1 for s in tokens[m] if s[0] == 'e')
        td.append('    {&%s, %s, %d, %d, %d, %s},\n'
                  % (names[m], c_string(m), len(m), nq, ne, 'true' if m in test_only else 'false'))
    td.append('};\n')
    td.append('const size_t tv_errtext_test_entry_count = %d;\n' % len(everything))
    td.append('const tv_errtext_test_stats_t tv_errtext_test_stats = {%d, %d, %d, %d, %d, %d};\n'
              % (len(fw_sorted), fw_text, fw_rec, table_bytes, len(tables.values),
                 len(tables.alpha.words)))

    os.makedirs(args.out, exist_ok=True)
    write_if_changed(outputs[0], ''.join(idx))
    write_if_changed(outputs[2], ''.join(td))
    # The list the binary check reads: one message a line, octal escapes.
    write_if_changed(os.path.join(args.out, 'errtext_messages.txt'),
                     ''.join(''.join(chr(b) if 32 <= b < 127 and b != 92 else '\\%03o' % b
                                     for b in m) + '\n' for m in fw_sorted if m))
    write_if_changed(outputs[1], ''.join(data))  # last: its digest marks a complete run
    if args.verbose:
        print('errtext: %d messages, %d bytes of text in %d bytes, tables %d bytes'
              % (len(fw_sorted), fw_text, fw_rec, table_bytes))
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--root', required=True, help='the source tree')
    ap.add_argument('--out', required=True, help='the genhdr directory')
    ap.add_argument('--qstrs', help='interned strings, "number<TAB>text" per line')
    ap.add_argument('--stamp', help='a file touched on every successful run')
    ap.add_argument('--test-dirs', nargs='*', default=[], help='folders of test sources')
    ap.add_argument('--verbose', action='store_true')
    ap.add_argument('dirs', nargs='+', help='folders (or files) of firmware sources')
    args = ap.parse_args()
    try:
        rc = generate(args)
        if rc == 0 and args.stamp:
            with open(args.stamp, 'w') as fh:
                fh.write('done\n')
        return rc
    except SourceError as e:
        print('gen_errtext: error: %s' % e, file=sys.stderr)
        return 1


if __name__ == '__main__':
    sys.exit(main())
