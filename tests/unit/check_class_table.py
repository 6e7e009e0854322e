"""Opens the staged test plug-in directly with ctypes and reads its class table."""
import ctypes
import sys

stage = sys.argv[1]
lib = ctypes.CDLL(stage + "/private/Codec/Test/TestPlugins/TestPluginA.so")

version = ctypes.c_int(0)
size = ctypes.c_uint(0)
count = lib.pxGetClassEntryTable(ctypes.byref(version), ctypes.byref(size), None, 0)
assert version.value == 486404, version.value
assert size.value == 80, size.value
assert count == 2, count

out = ctypes.c_void_p(1)
create = lib.pxInternalCreateObject
create.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(ctypes.c_void_p), ctypes.c_void_p]
# The right id in another letter case is an unknown class: 2, out cleared.
rc = create(b"{1111aaaa-2222-3333-4444-555555555555}", 0, ctypes.byref(out), None)
assert rc == 2 and not out.value, (rc, out.value)
# The exact id with an interface the class lacks: 0 and no object.
out = ctypes.c_void_p(1)
rc = create(b"{1111AAAA-2222-3333-4444-555555555555}", 12345, ctypes.byref(out), None)
assert rc == 0 and not out.value, (rc, out.value)
print("class table ok: count", count, "version", version.value)
