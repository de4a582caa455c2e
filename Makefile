# The two set-up commands: `make demo` and `make test`. `make install` and
# `make package` install the programs, their data and manual pages.
.PHONY: all build demo demo-reset test deps asan clean install package

PREFIX ?= /usr/local

all: build

deps:
	@bash tools/install-deps.sh

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default

# The demo needs only the program and the demo BBS, not the tests and benchmarks.
demo: deps
	cmake --preset default >/dev/null
	cmake --build --preset default --target tamlex demo-bbs
	cd build/demo && RA=$(CURDIR)/build/demo ../tamlex /L

# Writes the demo BBS afresh; `make demo` only adds the files it lacks.
demo-reset: deps
	cmake --preset default >/dev/null
	cmake --build --preset default --target tamlex demo-reset

test: build
	ctest --preset default
	cmake --preset asan >/dev/null
	cmake --build --preset asan
	ctest --preset asan
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan --target serial_tests platform_pc_tests
	TSAN_OPTIONS=halt_on_error=1 ctest --preset tsan -R 'Uart|EmulatedPc|PortUart'

# Into $(PREFIX), under $(DESTDIR) when that is given.
install: build
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)" --strip

# The Debian package of the same files, written into build/.
package: build
	cmake --build --preset default --target package

clean:
	rm -rf build build-asan build-tsan
