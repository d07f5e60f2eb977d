#!/usr/bin/env python3
"""The ROS 2 type hash (RIHS01) of the structs of an IDL file.

ROS 2 (Iron and later) names each endpoint's type by a SHA-256 over a JSON
text of its type description: the type's fields, then every type it
refers to, sorted by name, each field with its type id, capacities and
nested type name, default values left out. This reads the subset of IDL
that dds/Ros2LaserScan.idl is written in (modules, structs, members of basic
types, strings, unbounded sequences and other structs) and computes the
hash the way ROS 2's type description generator does.

  type_hash.py FILE.idl                    prints "ros/type/Name RIHS01_..." per struct
  type_hash.py FILE.idl --header OUT.h --constant NAME=ros/type/Name ...
                                           writes a C++ header of constants
"""
import argparse
import hashlib
import json
import re
import sys

# type_description_interfaces/msg/FieldType: ids of the basic types; a
# nested type is 1; an unbounded sequence adds 144.
BASIC_TYPE_IDS = {
    'int8': 2, 'uint8': 3, 'short': 4, 'unsigned short': 5, 'long': 6,
    'unsigned long': 7, 'long long': 8, 'unsigned long long': 9, 'float': 10,
    'double': 11, 'long double': 12, 'char': 13, 'wchar': 14, 'boolean': 15,
    'octet': 16, 'string': 17, 'wstring': 18,
}
NESTED_TYPE_ID = 1
UNBOUNDED_SEQUENCE_OFFSET = 144


def ros_name(scoped):
    """sensor_msgs::msg::dds_::LaserScan_ -> sensor_msgs/msg/LaserScan."""
    parts = [p for p in scoped.split('::') if p and p != 'dds_']
    if parts and parts[-1].endswith('_'):
        parts[-1] = parts[-1][:-1]
    return '/'.join(parts)


def tokens(text):
    text = re.sub(r'//[^\n]*', '', text)
    text = re.sub(r'/\*.*?\*/', '', text, flags=re.S)
    text = re.sub(r'^\s*#[^\n]*', '', text, flags=re.M)
    return re.findall(r'::|[A-Za-z_][A-Za-z_0-9]*|[{};<>,]|\S', text)


def parse(text):
    """Every struct, in order: its scoped name to [(member, type text)]."""
    toks = tokens(text)
    structs = {}
    scope = []
    kinds = []
    i = 0
    while i < len(toks):
        t = toks[i]
        if t in ('module', 'struct'):
            scope.append(toks[i + 1])
            kinds.append(t)
            if toks[i + 2] != '{':
                raise ValueError(f'{t} {toks[i + 1]}: expected a body')
            if t == 'struct':
                structs['::'.join(scope)] = []
            i += 3
        elif t == '}':
            if toks[i + 1] != ';':
                raise ValueError('expected ";" after "}"')
            scope.pop()
            kinds.pop()
            i += 2
        elif kinds and kinds[-1] == 'struct':
            end = toks.index(';', i)
            words = toks[i:end]
            name = words[-1]
            type_text = ' '.join(words[:-1])
            structs['::'.join(scope)].append((name, type_text))
            i = end + 1
        else:
            raise ValueError(f'unexpected "{t}" outside a struct')
    return structs


def resolve(type_text, scope, structs):
    """A scoped type name as the struct it names, searched from the scope outwards."""
    name = type_text.replace(' ', '')
    if name.startswith('::'):
        name = name[2:]
    outer = scope.split('::')[:-1]
    while True:
        candidate = '::'.join(outer + [name])
        if candidate in structs:
            return candidate
        if not outer:
            raise ValueError(f'unknown type {type_text} in {scope}')
        outer.pop()


def field_type(type_text, scope, structs):
    offset = 0
    m = re.fullmatch(r'sequence < (.*) >', type_text)
    if m:
        type_text = m.group(1)
        offset = UNBOUNDED_SEQUENCE_OFFSET
    if type_text in BASIC_TYPE_IDS:
        return BASIC_TYPE_IDS[type_text] + offset, ''
    nested = resolve(type_text, scope, structs)
    return NESTED_TYPE_ID + offset, nested


def descriptions(structs):
    """Each struct's individual description and the structs it names."""
    result = {}
    for scoped, members in structs.items():
        fields = []
        refs = []
        for name, type_text in members:
            type_id, nested = field_type(type_text, scoped, structs)
            fields.append({
                'name': name,
                'type': {
                    'type_id': type_id,
                    'capacity': 0,
                    'string_capacity': 0,
                    'nested_type_name': ros_name(nested) if nested else '',
                },
            })
            if nested:
                refs.append(nested)
        result[scoped] = ({'type_name': ros_name(scoped), 'fields': fields}, refs)
    return result


def type_hash(scoped, described):
    referenced = set()
    pending = list(described[scoped][1])
    while pending:
        ref = pending.pop()
        if ref not in referenced:
            referenced.add(ref)
            pending.extend(described[ref][1])
    full = {
        'type_description': described[scoped][0],
        'referenced_type_descriptions':
            sorted((described[r][0] for r in referenced), key=lambda d: d['type_name']),
    }
    text = json.dumps(full, ensure_ascii=True, indent=None, separators=(', ', ': '), sort_keys=False)
    return 'RIHS01_' + hashlib.sha256(text.encode('utf-8')).hexdigest()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('idl')
    parser.add_argument('--header')
    parser.add_argument('--constant', action='append', default=[],
                        help='NAME=ros/type/Name: a constant of the header')
    args = parser.parse_args()
    with open(args.idl, encoding='utf-8') as f:
        structs = parse(f.read())
    described = descriptions(structs)
    hashes = {ros_name(s): type_hash(s, described) for s in structs}
    if not args.header:
        for name, value in hashes.items():
            print(name, value)
        return 0
    lines = ['// Generated by dds/type_hash.py from ' + args.idl.split('/')[-1] + '; do not edit.',
             '#pragma once', '']
    for constant in args.constant:
        name, _, type_name = constant.partition('=')
        if type_name not in hashes:
            print(f'type_hash.py: no struct {type_name} in {args.idl}', file=sys.stderr)
            return 1
        lines.append(f'constexpr char {name}[] = "{hashes[type_name]}";')
    with open(args.header, 'w', encoding='utf-8') as f:
        f.write('\n'.join(lines) + '\n')
    return 0


if __name__ == '__main__':
    sys.exit(main())
