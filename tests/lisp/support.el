;;; support.el --- Driving the module from tests  -*- lexical-binding: t -*-

(require 'cl-lib)
(require 'dom)
(require 'ert)
(require 'ozun-md-typeset-native)

(defconst test-directory (file-name-directory load-file-name))

(defconst test-diagram "flowchart LR\n  A --> B")

(defconst test-endless-formula (apply #'concat (make-list 500000 "x+"))
  "Never finishes: after some seconds it runs out of memory.")

(defconst test-cancelled
  "{\"ok\":false,\"error\":{\"code\":\"cancelled\",\"message\":\"Rendering was cancelled\"}}")

(defconst test-outside-reference
  '("render" "Colours and styles cannot refer to anything outside the picture"))

(defvar test-pipe nil "The attached pipe process.")
(defvar test-wake-ups "" "What has come through `test-pipe'.")

(defun test-attach ()
  "Attach a new pipe as `test-pipe'."
  (setq test-wake-ups ""
        test-pipe (make-pipe-process
                   :name "test" :noquery t
                   :filter (lambda (_ bytes) (setq test-wake-ups (concat test-wake-ups bytes)))))
  (ozun-md--native-channel test-pipe))

(defmacro deftest (name &rest body)
  "Define the test NAME, whose BODY starts with no worker and a pipe attached."
  (declare (indent 1))
  `(ert-deftest ,name ()
     (test-attach)
     (unwind-protect (progn ,@body)
       (ozun-md--native-shutdown)
       (mapc #'delete-process (process-list)))))

(defun test-await-wake-up ()
  (unless (accept-process-output test-pipe 90)
    (error "No wake-up came")))

(defun test-await-wake-ups (count)
  "Wait, without polling, until COUNT bytes have come in all."
  (while (< (length test-wake-ups) count) (test-await-wake-up)))

(defun test-next ()
  "The next (ID JSON)."
  (let (result)
    (while (not (setq result (ozun-md--native-poll))) (test-await-wake-up))
    result))

(defun test-parse (json)
  (json-parse-string json :object-type 'alist :false-object nil :null-object nil))

(defun test-json (kind source &optional options timeout)
  "The result text for SOURCE.  OPTIONS is JSON text or a plist."
  (ozun-md--native-submit 1 kind source (if (stringp options) options (json-serialize options))
                          (or timeout 60000))
  (cadr (test-next)))

(defun test-result (kind source &optional options timeout)
  (test-parse (test-json kind source options timeout)))

(defun test-svg (kind source &optional options)
  "The SVG for SOURCE, which must render."
  (let-alist (test-result kind source options)
    (should (equal .error nil))
    .svg))

(defun test-failure (kind source &optional options timeout)
  "The (CODE MESSAGE) with which SOURCE fails."
  (let-alist (test-result kind source options timeout)
    (list .error.code .error.message)))

(defun test-dom (svg)
  "SVG as a tree.  Fails unless it is well-formed."
  (with-temp-buffer
    (insert svg)
    (or (libxml-parse-xml-region (point-min) (point-max))
        (ert-fail (list "Not well-formed" svg)))))

(defun test-root-size (svg)
  (let ((root (test-dom svg)))
    (mapcar (lambda (name) (string-to-number (dom-attr root name))) '(width height))))

(defun test-draw (svg)
  "SVG as a PNG, from librsvg, which must have nothing to complain of."
  (let ((coding-system-for-write 'utf-8-unix)
        (coding-system-for-read 'binary))
    (with-temp-buffer
      (set-buffer-multibyte nil)
      (should (eql 0 (call-process-region svg nil "rsvg-convert" nil t)))
      (should (string-prefix-p "\x89PNG" (buffer-string)))
      (buffer-string))))

(defun test-corpus (file)
  (with-temp-buffer
    (let ((coding-system-for-read 'utf-8))
      (insert-file-contents (expand-file-name (concat "../corpus/" file) test-directory)))
    (buffer-string)))

(defun test-diagrams ()
  "A (TYPE . SOURCE) for every type of diagram."
  (mapcar (lambda (entry)
            (let ((end (string-search "\n" entry)))
              (cons (substring entry 0 end) (substring entry (1+ end)))))
          (split-string (test-corpus "diagrams.mmd") "^%% " t)))

(defun test-formulas ()
  (split-string (test-corpus "formulas.tex") "\n" t))

(defun test-descriptors ()
  "How many descriptors are open."
  (length (directory-files "/proc/self/fd")))

(defun test-resident-mib ()
  (garbage-collect)
  (/ (alist-get 'rss (process-attributes (emacs-pid))) 1024.0))

(defun test-flowchart-in-sizes (first count)
  "A flowchart with COUNT labels, each in a size of its own, from the FIRSTth size on."
  (cl-loop for node from first below (+ first count)
           concat (format "n%d\nstyle n%d font-size:%.2fpx\n" node node (+ 8 (* node 0.01))) into lines
           finally return (concat "flowchart LR\n" lines)))

(defun test-in-new-emacs (form &rest environment)
  "Evaluate FORM in another Emacs, with the \"NAME=VALUE\"s of ENVIRONMENT.
Return its exit status, the value of FORM as printed, and its standard error."
  (let ((process-environment (append environment process-environment))
        (errors (make-temp-file "stderr")))
    (unwind-protect
        (with-temp-buffer
          (list (call-process (expand-file-name invocation-name invocation-directory)
                              nil (list t errors) nil "-Q" "--batch" "--module-assertions"
                              "-L" (file-name-directory (locate-library "ozun-md-typeset-native"))
                              "-L" test-directory "-l" "support"
                              "--eval" (prin1-to-string `(progn (test-attach) (prin1 ,form))))
                (buffer-string)
                (progn (insert-file-contents errors nil nil nil t) (buffer-string))))
      (delete-file errors))))

(provide 'support)
