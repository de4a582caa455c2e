# The two set-up commands: `make demo` and `make test`.
.PHONY: all build demo test deps asan clean

all: build

deps:
	@bash tools/install-deps.sh

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default

demo: build
	cmake --build --preset default --target demo-bbs
	cd build/demo && RA=$(CURDIR)/build/demo ../tamlex /L

test: build
	ctest --preset default
	cmake --preset asan >/dev/null
	cmake --build --preset asan
	ctest --preset asan
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan --target serial_tests platform_pc_tests
	TSAN_OPTIONS=halt_on_error=1 ctest --preset tsan -R 'Uart|EmulatedPc|PortUart'

clean:
	rm -rf build build-asan build-tsan
