import os
import sys

if len(sys.argv) > 1 and sys.argv[1] in ("curves", "drive1"):
    # long studies run beside other work: one core, whatever the libraries would take
    for var in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS", "NUMBA_NUM_THREADS"):
        os.environ.setdefault(var, "1")

if len(sys.argv) > 1 and sys.argv[1] == "spread":
    # its own options; nothing of the build's command line applies
    from .spread import main as spread_main
    sys.exit(spread_main(sys.argv[2:]))

from .build import main  # noqa: E402

sys.exit(main())
