#!/usr/bin/env python3
"""Writes the stand-in runtime's base classes from the SDK's own WebView2.h.

    stubs.py WebView2.h OUTPUT INTERFACE...

For each interface named, a class <Interface>Stub deriving from it implements every method of the
interface and of the interfaces it extends: each logs that it was called and answers E_NOTIMPL. The stand-in
overrides the methods the program is meant to use, so a call to any other shows up in the log, and a new
SDK's methods never leave a class abstract. `Interfaces` lists the chain, newest first, for QueryInterface.
"""
import os
import re
import sys


def interfaces(header_text):
    text = re.sub(r'/\*.*?\*/', '', header_text, flags=re.S)
    found = {}
    for name, base, body in re.findall(
            r'MIDL_INTERFACE\("[0-9a-fA-F-]+"\)\s*(\w+)\s*:\s*public\s+(\w+)\s*\{\s*public:(.*?)\};', text, flags=re.S):
        methods = []
        for method, params in re.findall(r'virtual\s+HRESULT\s+STDMETHODCALLTYPE\s+(\w+)\s*\((.*?)\)\s*=\s*0;',
                                         body, flags=re.S):
            types = []
            for param in (p.strip() for p in params.split(',')):
                if param and param != 'void':
                    # The last word is the parameter's name: left out, so no parameter goes unused.
                    types.append(re.sub(r'\s+', ' ', re.match(r'^(.*?)\s*\w+$', param, flags=re.S).group(1)))
            methods.append((method, types))
        found[name] = (base, methods)
    return found


def chain(found, name):
    names = []
    while name in found:
        names.append(name)
        name = found[name][0]
    return names


def stub(found, name):
    lines = [f'struct {name}Stub : {name} {{',
             f'    using Interfaces = std::tuple<{", ".join(chain(found, name))}>;']
    for interface in reversed(chain(found, name)):
        for method, types in found[interface][1]:
            lines.append(f'    HRESULT STDMETHODCALLTYPE {method}({", ".join(types)}) override '
                         f'{{ return unimplemented("{interface}::{method}"); }}')
    lines.append('};')
    return '\n'.join(lines)


def main():
    header, output, *names = sys.argv[1:]
    with open(header, encoding='utf-8', errors='replace') as file:
        found = interfaces(file.read())
    missing = [name for name in names if name not in found]
    if missing:
        sys.exit(f'{header} declares no {", ".join(missing)}')
    text = ['// Written by tests/windows/standin/stubs.py from the SDK\'s WebView2.h.',
            '#pragma once', '', '#include <WebView2.h>', '', '#include <tuple>', '',
            'namespace kelvara::standin {', '',
            '// Logs a call of a method the stand-in does not implement; E_NOTIMPL.',
            'HRESULT unimplemented(const char* method) noexcept;', '']
    text += [stub(found, name) + '\n' for name in names]
    text += ['}  // namespace kelvara::standin', '']
    os.makedirs(os.path.dirname(output), exist_ok=True)
    with open(output, "w", encoding="utf-8") as file:
        file.write('\n'.join(text))


if __name__ == '__main__':
    main()
