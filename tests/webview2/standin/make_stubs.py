#!/usr/bin/env python3
"""Writes stub classes for WebView2 interfaces: make_stubs.py WebView2.h OUT.h NAME...

For each NAME, a class StubNAME derives from NAME and overrides every method of NAME and of the
interfaces it extends (IUnknown aside) with a stand-in answer: add_ and put_ methods are
accepted and noted, the rest answer E_NOTIMPL and are noted (standin::noted, standin.cpp), so a
record shows what a host asked that the stand-in does not play. StubNAME gets NAME's interface
identifier, so ComObject<StubNAME> answers QueryInterface for NAME. The stand-in's objects
derive from the stubs and override what they play.
"""
import re
import sys


def parse(header_text):
    text = re.sub(r"/\*.*?\*/", "", header_text, flags=re.S)
    interfaces = {}
    pattern = re.compile(
        r'MIDL_INTERFACE\("([0-9a-fA-F-]+)"\)\s+(\w+)\s*:\s*public\s+(\w+)\s*\{\s*public:(.*?)\n    \};',
        re.S)
    for guid, name, base, body in pattern.findall(text):
        methods = []
        for declaration in re.findall(r"virtual\s+(.*?)\s*=\s*0\s*;", body, re.S):
            declaration = " ".join(declaration.split())
            match = re.match(r"(.*?)\s*STDMETHODCALLTYPE\s+(\w+)\s*\((.*)\)$", declaration)
            if not match:
                raise SystemExit(f"make_stubs.py: cannot read {name}: {declaration}")
            methods.append(match.groups())
        interfaces[name] = (guid, base, methods)
    return interfaces


def guid_parts(guid):
    digits = guid.replace("-", "")
    parts = ["0x" + digits[0:8], "0x" + digits[8:12], "0x" + digits[12:16]]
    parts += ["0x" + digits[i:i + 2] for i in range(16, 32, 2)]
    return ", ".join(parts)


def stub(interfaces, name):
    guid, _, _ = interfaces[name]
    chain = []
    current = name
    while current != "IUnknown":
        if current not in interfaces:
            raise SystemExit(f"make_stubs.py: {current} is not in the header")
        chain.append(current)
        current = interfaces[current][1]
    lines = [f"class Stub{name} : public {name} {{", " public:"]
    for owner in reversed(chain):
        for result, method, parameters in interfaces[owner][2]:
            what = f'"{owner}::{method}"'
            if method.startswith("add_"):
                token = re.search(r"EventRegistrationToken\s*\*\s*(\w+)$", parameters)
                body = (f"if ({token.group(1)}) {token.group(1)}->value = 0; "
                        f"return standin::noted({what}, S_OK);")
            elif method.startswith("remove_") or method.startswith("put_"):
                body = f"return standin::noted({what}, S_OK);"
            else:
                body = f"return standin::noted({what}, E_NOTIMPL);"
            lines.append(f"  {result} STDMETHODCALLTYPE {method}({parameters}) override {{ {body} }}")
    lines.append("};")
    return "\n".join(lines), f"__CRT_UUID_DECL(Stub{name}, {guid_parts(guid)})"


def main():
    header, out, names = sys.argv[1], sys.argv[2], sys.argv[3:]
    with open(header, encoding="utf-8", errors="replace") as f:
        interfaces = parse(f.read())
    classes, uuids = [], []
    for name in names:
        text, uuid = stub(interfaces, name)
        classes.append(text)
        uuids.append(uuid)
    with open(out, "w", encoding="utf-8") as f:
        f.write("// Made by tests/webview2/standin/make_stubs.py from WebView2.h.\n#pragma once\n")
        f.write('#include "webview2_uuids.h"\n\nnamespace standin {\n')
        f.write("// Notes a call the stand-in does not play and gives `result`.\n")
        f.write("HRESULT noted(const char* what, HRESULT result);\n}  // namespace standin\n\n")
        f.write("\n\n".join(classes) + "\n\n" + "\n".join(uuids) + "\n")


main()
