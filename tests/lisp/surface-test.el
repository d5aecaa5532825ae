;;; surface-test.el --- The six functions and their arguments  -*- lexical-binding: t -*-

(require 'support)

(deftest the-module-defines-six-functions
  (should (equal (mapcar (lambda (name) (cons name (func-arity name)))
                         (apropos-internal "\\`ozun-md" #'fboundp))
                 '((ozun-md--native-cancel 1 . 1) (ozun-md--native-channel 1 . 1)
                   (ozun-md--native-info 0 . 0) (ozun-md--native-poll 0 . 0)
                   (ozun-md--native-shutdown 0 . 0) (ozun-md--native-submit 5 . 5))))
  (should (equal (documentation 'ozun-md--native-submit t)
                 "Submit ID, KIND (\"mermaid\" or \"math\"), SOURCE, OPTIONS-JSON and TIMEOUT-MS.")))

(deftest info-says-pango-from-the-first-set-up-on
  (should (equal (test-in-new-emacs '(list (ozun-md--native-info)
                                           (progn (test-json "mermaid" "info")
                                                  (ozun-md--native-shutdown)
                                                  (plist-get (ozun-md--native-info) :text-backend))))
                 (list 0 (prin1-to-string '((:engine "quickjs" :pele "1.13.0" :mathjax "3.2.2"
                                                     :text-backend "pango-dlopen")
                                            "pango"))
                       ""))))

(deftest submit-refuses-the-first-fault-and-queues-nothing
  (let ((range '(error "Invalid ozun-md typeset request id or timeout"))
        (size '(error "ozun-md typeset input exceeds its size limit"))
        (long-kind (make-string 33 ?k))
        (long-source (make-string 1048577 ?s)))
    (pcase-dolist (`(,error . ,arguments)
                   `((,range 0 "" "" "" 1)
                     (,range -1 ,long-kind "" "" 1)
                     (,range 1 "" "" "" 0)
                     (,range 1 "" "" "" 60001)
                     (,range 1 "" "" "" ,(1+ (expt 2 32)))
                     ((wrong-type-argument integerp id) id "" "" "" timeout)
                     ((wrong-type-argument integerp timeout) 0 "" "" "" timeout)
                     ((overflow-error ,(expt 2 63)) ,(expt 2 63) "" "" "" 1)
                     ((wrong-type-argument stringp kind) 1 kind ,long-source "" 1)
                     ((wrong-type-argument stringp options) 1 "" "" options 1)
                     (,size 1 ,long-kind "" "" 1)
                     (,size 1 ,(make-string 17 ?é) "" "" 1)
                     (,size 1 "" ,long-source options 1)
                     (,size 1 "" "" ,(make-string 65537 ?o) 1)))
      (should (equal (should-error (apply #'ozun-md--native-submit arguments)) error))))
  (ozun-md--native-submit 2 "mermaid" test-diagram "" 60000)
  (should (eql (car (test-next)) 2)))

(deftest submit-accepts-everything-up-to-its-limits
  (dolist (arguments `((1 "" "" "" 1)
                       (,(1- (expt 2 63)) ,(make-string 32 ?k) ,(make-string 1048576 ?s)
                        ,(make-string 65536 ?o) 60000)
                       (3 "math\0" "not UTF-8: \377\376" "" 60000)))
    (should (eq (apply #'ozun-md--native-submit arguments) t))
    (should (eql (car (test-next)) (car arguments)))))

(deftest a-source-does-not-end-at-a-nul
  (should (string-search ">after<" (test-svg "mermaid" "flowchart LR\n%% \0\nafter"))))

(deftest wrong-types-get-the-signal-of-emacs-and-change-nothing
  (should-error (ozun-md--native-cancel "1") :type 'wrong-type-argument)
  (should-error (ozun-md--native-channel 'pipe) :type 'wrong-type-argument)
  (ozun-md--native-submit 1 "mermaid" test-diagram "" 60000)
  (test-await-wake-ups 1)
  (should (alist-get 'ok (test-parse (cadr (ozun-md--native-poll))))))
