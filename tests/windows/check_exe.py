"""The built kelvara-system.exe read back from the file: subsystem, imports, resources and hardening; with SETUP,
the installer's too. KELVARA_LINK_MAP, the linker's map of the program, says what the stripped file cannot: that
the compiler's stack protector went into it.

    python3 check_exe.py EXE ICON_ICO [SETUP]
"""
import os
import re
import struct
import sys
import unittest
import xml.etree.ElementTree as ET

import pefile

EXE, ICO = sys.argv[1], sys.argv[2]
SETUP = sys.argv[3] if len(sys.argv) > 3 else None
LINK_MAP = os.environ.get("KELVARA_LINK_MAP")

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
# DLLs every Windows system has; the WebView2 loader is loaded at run time, never imported.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "comctl32.dll", "shell32.dll",
               "ole32.dll", "shlwapi.dll", "msvcrt.dll"}


def ico_images(path):
    """The images of an .ico file, in its order: (width, height, bit count, bytes)."""
    with open(path, "rb") as file:
        data = file.read()
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    assert kind == 1, "not an icon file"
    images = []
    for i in range(count):
        width, height, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images.append((width or 256, height or 256, bits, data[offset:offset + size]))
    return images


class Exe(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(EXE)

    def resources(self):
        """{type id: {name id: {language id: bytes}}}"""
        out = {}
        for kind in self.pe.DIRECTORY_ENTRY_RESOURCE.entries:
            for name in kind.directory.entries:
                for language in name.directory.entries:
                    entry = language.data.struct
                    out.setdefault(kind.id, {}).setdefault(name.id, {})[language.id] = \
                        self.pe.get_data(entry.OffsetToData, entry.Size)
        return out

    def test_is_a_gui_program(self):
        self.assertEqual(self.pe.OPTIONAL_HEADER.Subsystem, pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"])
        self.assertEqual(self.pe.FILE_HEADER.Machine, pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"])

    def test_imports_only_system_dlls(self):
        imported = {entry.dll.decode().lower() for entry in self.pe.DIRECTORY_ENTRY_IMPORT}
        self.assertLessEqual(imported, SYSTEM_DLLS)
        self.assertIn("comctl32.dll", imported)  # the task dialog, through the manifest's version 6

    def test_is_loaded_at_a_random_address_anywhere_in_64_bits_with_no_code_run_from_data(self):
        flags = self.pe.OPTIONAL_HEADER.DllCharacteristics
        for name in ("DYNAMIC_BASE", "HIGH_ENTROPY_VA", "NX_COMPAT"):
            self.assertTrue(flags & pefile.DLL_CHARACTERISTICS[f"IMAGE_DLLCHARACTERISTICS_{name}"], name)
        # Windows moves an image only with its relocations: without them ASLR leaves it where it was linked.
        self.assertFalse(self.pe.FILE_HEADER.Characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_RELOCS_STRIPPED"])
        relocations = self.pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
        self.assertGreater(relocations.Size, 0)

    @unittest.skipUnless(LINK_MAP, "no link map given (KELVARA_LINK_MAP)")
    def test_has_the_stack_protector_in_it(self):
        with open(LINK_MAP, encoding="utf-8", errors="replace") as file:
            text = file.read()
        # Protected functions compare their canary with __stack_chk_guard and call __stack_chk_fail when it was
        # overwritten: our objects' references made the linker take the protector's runtime in (GCC's libssp, or
        # mingw-w64's own), which defines the guard in the program.
        self.assertTrue(re.search(r"^\s+\S+\.obj \(__stack_chk_fail\)$", text, re.M),
                        f"no object of ours calls __stack_chk_fail ({LINK_MAP})")
        self.assertTrue(re.search(r"^\s+0x[0-9a-f]+\s+__stack_chk_guard$", text, re.M),
                        f"no __stack_chk_guard in the program ({LINK_MAP})")

    def test_has_the_icon_group_version_and_manifest_only_language_neutral(self):
        resources = self.resources()
        self.assertEqual(set(resources), {RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST})
        self.assertEqual(set(resources[RT_GROUP_ICON]), {32512})
        self.assertEqual(set(resources[RT_VERSION]), {1})
        self.assertEqual(set(resources[RT_MANIFEST]), {1})
        for kind, names in resources.items():
            for name, languages in names.items():
                self.assertEqual(set(languages), {0}, f"type {kind} name {name}")

    def test_icon_group_holds_the_six_pngs_of_icon_ico_in_order(self):
        resources = self.resources()
        group = resources[RT_GROUP_ICON][32512][0]
        _, kind, count = struct.unpack_from("<HHH", group, 0)
        self.assertEqual((kind, count), (1, 6))
        expected = ico_images(ICO)
        sizes = []
        for i in range(count):
            width, height, _, _, _, bits, size, image_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            width, height = width or 256, height or 256
            sizes.append(width)
            image = resources[RT_ICON][image_id][0]
            self.assertEqual((width, height, bits, image), expected[i][:3] + (expected[i][3],))
            self.assertEqual(size, len(image))
            # A 32-bit RGBA PNG: signature, IHDR with bit depth 8 and colour type 6.
            self.assertEqual(image[:8], b"\x89PNG\r\n\x1a\n")
            self.assertEqual(struct.unpack(">II", image[16:24]), (width, height))
            self.assertEqual(image[24:26], b"\x08\x06")
        self.assertEqual(sizes, [32, 16, 24, 48, 64, 256])

    def test_version_information(self):
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (0x00000001, 0))
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), (0x00000001, 0))
        self.assertEqual(fixed.FileFlagsMask, 0x3F)
        self.assertEqual(fixed.FileFlags, 0)
        self.assertEqual(fixed.FileOS, 0x00040004)  # VOS_NT_WINDOWS32
        self.assertEqual(fixed.FileType, 1)  # VFT_APP
        self.assertEqual(fixed.FileSubtype, 0)

        tables, translations = [], []
        for info in self.pe.FileInfo[0]:
            if info.Key == b"StringFileInfo":
                tables.extend(info.StringTable)
            elif info.Key == b"VarFileInfo":
                translations.extend(var.entry for var in info.Var)
        self.assertEqual([table.LangID for table in tables], [b"000004b0"])
        self.assertEqual(tables[0].entries, {
            b"CompanyName": b"orvane",
            b"FileDescription": b"kelvara-system",
            b"FileVersion": b"0.1.0",
            b"ProductName": b"kelvara-system",
            b"ProductVersion": b"0.1.0",
        })
        self.assertEqual(translations, [{b"Translation": "0x0000 0x04b0"}])

    def test_manifest_asks_only_for_common_controls_6(self):
        text = self.resources()[RT_MANIFEST][1][0]
        root = ET.fromstring(text)
        ns = "{urn:schemas-microsoft-com:asm.v1}"
        self.assertEqual(root.tag, ns + "assembly")
        self.assertEqual([child.tag for child in root], [ns + "dependency"])
        identities = root.findall(f"{ns}dependency/{ns}dependentAssembly/{ns}assemblyIdentity")
        self.assertEqual([identity.attrib for identity in identities], [{
            "type": "win32",
            "name": "Microsoft.Windows.Common-Controls",
            "version": "6.0.0.0",
            "processorArchitecture": "*",
            "publicKeyToken": "6595b64144ccf1df",
            "language": "*",
        }])
        # Neither DPI awareness nor an execution level: the program sets its awareness itself.
        for word in (b"dpiAware", b"dpiAwareness", b"requestedExecutionLevel", b"trustInfo"):
            self.assertNotIn(word, text)


def string_table(pe):
    """The entries of the version information's one string table, by its language and code page."""
    tables = [table for info in pe.FileInfo[0] if info.Key == b"StringFileInfo" for table in info.StringTable]
    assert len(tables) == 1, "one string table"
    return tables[0].LangID, tables[0].entries


@unittest.skipUnless(SETUP, "no installer given")
class Setup(unittest.TestCase):
    """The installer: what Windows shows of it before it runs, and what decides whether it asks for elevation."""

    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(SETUP)

    def resource(self, kind):
        """{name id: bytes} of one resource type, whatever the languages."""
        out = {}
        for entry in self.pe.DIRECTORY_ENTRY_RESOURCE.entries:
            if entry.id == kind:
                for name in entry.directory.entries:
                    for language in name.directory.entries:
                        data = language.data.struct
                        out[name.id] = self.pe.get_data(data.OffsetToData, data.Size)
        return out

    def test_is_a_64_bit_gui_program(self):
        self.assertEqual(self.pe.OPTIONAL_HEADER.Subsystem, pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"])
        self.assertEqual(self.pe.FILE_HEADER.Machine, pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"])

    def test_its_icon_is_the_applications_in_all_six_sizes(self):
        groups = self.resource(RT_GROUP_ICON)
        self.assertEqual(len(groups), 1)
        group = next(iter(groups.values()))
        _, kind, count = struct.unpack_from("<HHH", group, 0)
        self.assertEqual(kind, 1)
        icons = self.resource(RT_ICON)
        images = []
        for i in range(count):
            width, height, _, _, _, bits, _, image_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            images.append((width or 256, height or 256, bits, icons[image_id]))
        self.assertEqual(images, ico_images(ICO))

    def test_version_information_names_product_company_and_version(self):
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (0x00000001, 0))
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), (0x00000001, 0))
        self.assertEqual(string_table(self.pe), (b"000004b0", {
            b"CompanyName": b"orvane",
            b"FileDescription": b"kelvara-system setup",
            b"FileVersion": b"0.1.0",
            b"ProductName": b"kelvara-system",
            b"ProductVersion": b"0.1.0",
        }))

    def test_runs_as_the_user_who_starts_it(self):
        # Without an execution level, Windows elevates a program whose name says "setup".
        [manifest] = self.resource(RT_MANIFEST).values()
        ns = "{urn:schemas-microsoft-com:asm.v3}"
        levels = ET.fromstring(manifest).findall(f".//{ns}requestedExecutionLevel")
        self.assertEqual([level.get("level") for level in levels], ["asInvoker"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
